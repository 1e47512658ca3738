#pragma once

#include <functional>
#include <utility>

namespace tovrin {

// A value a sheet shows and may change, owned by whoever built the sheet:
// the sheet reads it through `get` every time it shows it, and writes a
// user's choice through `set` only. The owner decides what the next read
// gives, so an owner that refuses a change has the sheet show the old value.
template <typename T>
struct Binding {
    std::function<T()> get;
    std::function<void(T)> set;

    // The value, or T{} for a binding without a getter.
    T value() const { return get ? get() : T{}; }
    // The setter is copied first: the owner may replace this binding from
    // inside the call.
    void write(T newValue) const {
        if (const auto setter = set) setter(std::move(newValue));
    }

    // A binding over a variable the caller keeps alive (tests, plain hosts).
    static Binding over(T& variable) {
        return {[&variable] { return variable; }, [&variable](T v) { variable = std::move(v); }};
    }
};

}  // namespace tovrin
