#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tovrin::hub::Dravis {

// What the toolkits receive: a progress callback and a cancel test.
using ProgressCallback = std::function<void(std::string_view stage, int completed, std::optional<int> total)>;
using CancelTest = std::function<bool()>;

// Lets a caller follow and cancel a long hub operation from any thread.
// Shared by reference: made by create(), and the toolkits' functions hold it
// only weakly, so they never keep a finished operation's reporter alive.
//
// One mutex guards the snapshot and the change handler. It is held only to
// copy them in and out, never while the handler runs, so a handler may call
// back into the reporter (snapshot(), cancel()) without deadlock.
// Notifications from different threads may reach the handler concurrently
// and out of order; a handler that needs order serializes itself.
class ProgressReporter : public std::enable_shared_from_this<ProgressReporter> {
public:
    struct Snapshot {
        std::string stage;  // "" until the first update
        int completed = 0;
        std::optional<int> total;        // absent when unknown
        std::optional<double> fraction;  // completed / total within 0...1; absent without a total above 0
        bool isCancelled = false;

        friend bool operator==(const Snapshot&, const Snapshot&) = default;
    };
    using ChangeHandler = std::function<void(const Snapshot&)>;
    struct ToolkitHandlers {
        ProgressCallback progress;  // update(), or nothing once the reporter is gone
        CancelTest isCancelled;     // isCancelled(), or false once the reporter is gone
    };

    static std::shared_ptr<ProgressReporter> create();
    ProgressReporter(const ProgressReporter&) = delete;
    ProgressReporter& operator=(const ProgressReporter&) = delete;

    // Replaces the handler; an empty function removes it.
    void setOnChange(ChangeHandler handler);

    Snapshot snapshot() const;
    bool isCancelled() const;

    // Records a step and notifies. Never clears the cancel flag.
    void update(std::string_view stage, int completed, std::optional<int> total);
    // Requests cancellation and notifies; nothing stops until the running
    // operation next tests the flag.
    void cancel();
    // Throws Error::cancelled() once cancellation was requested.
    void throwIfCancelled() const;

    ToolkitHandlers makeToolkitHandlers();
    static void reportProgress(const std::weak_ptr<ProgressReporter>& reporter, std::string_view stage, int completed,
                               std::optional<int> total);
    static bool checkCancelled(const std::weak_ptr<ProgressReporter>& reporter);

private:
    ProgressReporter() = default;

    mutable std::mutex lock_;
    Snapshot snapshot_;
    ChangeHandler onChange_;
};

}  // namespace tovrin::hub::Dravis
