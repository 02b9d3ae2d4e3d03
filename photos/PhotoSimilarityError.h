#pragma once

#include <exception>

namespace SorrelPhotos {

// The image analysis ran but gave no feature print (the image has no pixels). The engine
// never lets it reach its caller: the photo just takes no part in the comparisons.
class PhotoSimilarityError final : public std::exception
{
public:
    enum class Case { featurePrintUnavailable };

    explicit PhotoSimilarityError(Case errorCase = Case::featurePrintUnavailable)
        : m_case(errorCase)
    {}
    Case errorCase() const { return m_case; }
    const char *what() const noexcept override { return "featurePrintUnavailable"; }

    friend bool operator==(const PhotoSimilarityError &, const PhotoSimilarityError &) = default;

private:
    Case m_case;
};

} // namespace SorrelPhotos
