#pragma once

#include <atomic>

namespace qon::detail {

// Reference counting for the stream implementations; the last Release
// destroys the object.
template <class Base>
class refcounted : public Base {
public:
    unsigned long AddRef() override { return ++refs_; }
    unsigned long Release() override {
        const unsigned long left = --refs_;
        if (left == 0) delete this;
        return left;
    }

private:
    std::atomic<unsigned long> refs_{1};
};

} // namespace qon::detail
