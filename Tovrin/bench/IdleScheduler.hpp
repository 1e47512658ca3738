#pragma once

#include <functional>

#include "Tovrin/model/Services.hpp"

namespace tovrin::bench {

// Banners' removals and other timed tasks are never due within a benchmark's
// run; dropping them keeps the run from accumulating them.
class IdleScheduler : public Scheduler {
public:
    void schedule(double, std::function<void()>) override {}
};

}  // namespace tovrin::bench
