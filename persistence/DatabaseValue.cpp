#include "persistence/DatabaseValue.h"

namespace SorrelPersistence {

DatabaseValue DatabaseValue::time(SorrelCore::Timestamp value)
{
    return text(SorrelCore::toIso8601(value));
}

DatabaseValue DatabaseValue::optionalText(const std::optional<std::string> &value)
{
    return value ? text(*value) : null();
}

DatabaseValue DatabaseValue::optionalUuid(const std::optional<SorrelCore::Uuid> &value)
{
    return value ? uuid(*value) : null();
}

DatabaseValue DatabaseValue::optionalTime(const std::optional<SorrelCore::Timestamp> &value)
{
    return value ? time(*value) : null();
}

} // namespace SorrelPersistence
