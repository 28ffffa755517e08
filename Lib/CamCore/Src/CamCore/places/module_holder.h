// A module that is one object: made by its place's factory, kept while the
// place holds it, destroyed with it.
#pragma once

#include <memory>

#include "CamCore/module_places.h"

namespace CamCore {

template <class T>
class Holder : public CoreModule {
public:
    explicit Holder(std::unique_ptr<T> object) : object_(std::move(object)) {}

private:
    std::unique_ptr<T> object_;
};

}  // namespace CamCore
