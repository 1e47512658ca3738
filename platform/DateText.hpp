#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tovrin::platform {

using TimePoint = std::chrono::system_clock::time_point;
// The clock every stamp is taken from; tests pass a fixed one.
using Clock = std::function<TimePoint()>;
Clock systemClock();

// The zone dates are shown in: the machine's, or a fixed offset for tests.
class TimeZone {
public:
    static TimeZone local() { return TimeZone(std::nullopt); }
    static TimeZone fixed(int secondsEastOfUTC) { return TimeZone(secondsEastOfUTC); }
    const std::optional<int>& fixedOffset() const { return offset_; }

private:
    explicit TimeZone(std::optional<int> offset) : offset_(offset) {}
    std::optional<int> offset_;
};

// strftime in the C locale ("%Y/%m/%d %H:%M:%S", "%y%m%d-%H%M%S").
std::string formatTime(TimePoint time, std::string_view strftimePattern, const TimeZone& zone = TimeZone::local());

}  // namespace tovrin::platform
