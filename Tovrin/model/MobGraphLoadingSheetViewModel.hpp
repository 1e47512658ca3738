#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace tovrin {

// The size below which the mob-graph dialog cannot be made, whatever page it
// shows: loading or either result.
namespace MobGraphSheetSize {
constexpr int minimumWidth = 1100;
constexpr int minimumHeight = 640;
}  // namespace MobGraphSheetSize

// The page the mob-graph dialog shows while a listing runs and no result is
// there yet: a spinner, what is being resolved, the running phase, a note and
// "Cancel".
class MobGraphLoadingSheetViewModel {
public:
    struct Inputs {
        std::string title;
        // Shown as given; the host passes `phaseShown` of the model's phase.
        std::string phase;
        std::function<void()> onCancel;
    };

    enum class Key { escape, other };

    static constexpr std::string_view noteText = "Heavy CMPO walks run in the background. Please wait.";
    static constexpr std::string_view cancelTitle = "Cancel";
    static constexpr std::string_view defaultPhase = "Resolving Mob Graph\u2026";
    static constexpr int titleLineLimit = 2;
    static constexpr int noteMaximumWidth = 360;

    MobGraphLoadingSheetViewModel() = default;
    explicit MobGraphLoadingSheetViewModel(Inputs inputs) : inputs_(std::move(inputs)) {}

    const Inputs& inputs() const { return inputs_; }
    void setInputs(Inputs inputs) { inputs_ = std::move(inputs); }

    // The host's rule for the phase line: the model's phase, or
    // "Resolving Mob Graph…" while it has none.
    static std::string phaseShown(const std::string& modelPhase) {
        return modelPhase.empty() ? std::string(defaultPhase) : modelPhase;
    }

    // "Cancel", once per press.
    void cancel() const {
        if (const auto onCancel = inputs_.onCancel) onCancel();
    }
    // True when the key was the page's (it has acted), false when it goes on.
    bool pressKey(Key key) const {
        if (key != Key::escape) return false;
        cancel();
        return true;
    }

private:
    Inputs inputs_;
};

}  // namespace tovrin
