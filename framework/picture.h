#pragma once
// A picture is a shared image; nullptr stands for "no picture".
#include <QImage>
#include <memory>

using Picture = std::shared_ptr<QImage>;

// The start-up movie has no player on this platform; the type exists so that callers can ask for one and
// get none.
class Movie {
public:
    int baseHeight() const { return 0; }
};
using MoviePtr = std::shared_ptr<Movie>;
