#pragma once
// Services the model's tests drive by hand: a clock that only moves when told
// to, a job runner whose jobs wait to be released, and the questions a user
// answers (the Open and Save As panels, the unsaved-changes question), which
// answer what the test says.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Tovrin/model/DocumentModel.hpp"
#include "Tovrin/model/Services.hpp"

namespace tovrin::test {

class FakeScheduler : public Scheduler {
public:
    void schedule(double seconds, std::function<void()> task) override {
        tasks_.push_back({now_ + seconds, order_++, std::move(task)});
    }
    // Runs every task due by now + seconds, earliest first.
    void advance(double seconds) {
        const double until = now_ + seconds;
        for (;;) {
            auto next = std::min_element(tasks_.begin(), tasks_.end(), [](const Task& a, const Task& b) {
                return a.due < b.due || (a.due == b.due && a.order < b.order);
            });
            if (next == tasks_.end() || next->due > until + 1e-9) break;
            Task task = std::move(*next);
            tasks_.erase(next);
            now_ = task.due;
            task.run();
        }
        now_ = until;
    }
    std::size_t pending() const { return tasks_.size(); }

private:
    struct Task {
        double due;
        std::size_t order;
        std::function<void()> run;
    };
    double now_ = 0;
    std::size_t order_ = 0;
    std::vector<Task> tasks_;
};

class ManualJobRunner : public JobRunner {
public:
    void start(std::function<void()> work, std::function<void()> finish) override {
        jobs_.push_back({std::move(work), std::move(finish)});
    }
    std::size_t pending() const { return jobs_.size(); }
    // Runs the oldest job's work and then its finish, as the pool and the
    // queued hand-back would.
    void releaseNext() {
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        job.work();
        job.finish();
    }
    // The same for the job started last.
    void releaseNewest() {
        Job job = std::move(jobs_.back());
        jobs_.pop_back();
        job.work();
        job.finish();
    }

private:
    struct Job {
        std::function<void()> work, finish;
    };
    std::deque<Job> jobs_;
};

// The Open and Save As panels: each answers what the test says, a file or
// Cancel. A panel the test gave no answer for fails the test at once, saying
// what was asked, and is cancelled: no test waits on a panel.
class FakeFileDialogs : public FileDialogs {
public:
    // The answer that cancels a panel.
    static inline const std::optional<std::filesystem::path> cancel;

    std::optional<std::optional<std::filesystem::path>> answer;
    int asked = 0;
    std::optional<std::filesystem::path> chooseFileToOpen() override {
        ++asked;
        if (answer) return *answer;
        ADD_FAILURE() << "The Open panel was shown with no answer given";
        return cancel;
    }

    // The Save As panel: what it was offered, and what the user picks.
    std::optional<std::optional<std::filesystem::path>> saveAnswer;
    int saveAsked = 0;
    QString proposedName;
    QString extension;
    std::filesystem::path startFolder;
    // Runs when the Save panel is asked, before it answers.
    std::function<void()> onSaveAsk;
    std::optional<std::filesystem::path> chooseSaveTarget(const std::filesystem::path& folder, const QString& proposed,
                                                          const QString& ext) override {
        ++saveAsked;
        startFolder = folder;
        proposedName = proposed;
        extension = ext;
        if (onSaveAsk) onSaveAsk();
        if (saveAnswer) return *saveAnswer;
        ADD_FAILURE() << "The Save As panel was shown with no answer given: \"" << proposed.toStdString() << "\" (*."
                      << ext.toStdString() << ") in " << folder;
        return cancel;
    }
};

// The unsaved-changes question: answers what the test says and counts. A
// question the test gave no answer for fails the test at once, saying what
// was asked, and is answered Cancel.
class FakePrompt : public Prompt {
public:
    std::optional<Answer> answer;
    int asked = 0;
    QString documentName;
    // Runs when the question is put, before it is answered.
    std::function<void()> onAsk;
    Answer unsavedChanges(const QString& name) override {
        ++asked;
        documentName = name;
        if (onAsk) onAsk();
        if (answer) return *answer;
        ADD_FAILURE() << "Asked with no answer given: Save changes to \"" << name.toStdString() << "\"?";
        return Answer::cancel;
    }
};

// A model over fakes, with the fakes at hand.
struct ModelRig {
    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>();
    std::shared_ptr<ManualJobRunner> jobs = std::make_shared<ManualJobRunner>();
    std::shared_ptr<FakeFileDialogs> dialogs = std::make_shared<FakeFileDialogs>();
    std::shared_ptr<FakePrompt> prompt = std::make_shared<FakePrompt>();
    std::unique_ptr<DocumentModel> model;

    explicit ModelRig(std::function<void(Services&)> adjust = {}) {
        Services services = this->services();
        services.clock.now = [] { return platform::TimePoint(std::chrono::seconds(1700000000)); };
        services.clock.zone = platform::TimeZone::fixed(0);
        services.clock.random = [](std::span<std::uint8_t> out) { std::fill(out.begin(), out.end(), 7); };
        if (adjust) adjust(services);
        model = std::make_unique<DocumentModel>(std::move(services));
    }
    DocumentModel& operator*() { return *model; }
    DocumentModel* operator->() { return model.get(); }

    // Services over these fakes, for another model or a window's: the clock
    // and the toolkits are the real ones.
    Services services() const {
        Services services;
        services.fileDialogs = dialogs;
        services.prompt = prompt;
        services.scheduler = scheduler;
        services.jobRunner = jobs;
        return services;
    }
};

}  // namespace tovrin::test
