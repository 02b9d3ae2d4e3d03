#pragma once

#include "persistence/Database.h"

#include <memory>
#include <utility>

namespace SorrelPersistence {

// What the five SQLite stores share: the one database they all write through.
class SQLiteStore
{
public:
    explicit SQLiteStore(std::shared_ptr<Database> database) : m_database(std::move(database)) {}

protected:
    ~SQLiteStore() = default;

    std::shared_ptr<Database> m_database;
};

} // namespace SorrelPersistence
