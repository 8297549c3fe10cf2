#pragma once

#include "monitor/MonitorFixture.h"
#include "ui/MessageBoxes.h"

#include <functional>
#include <vector>

namespace tarnivelo::app::testing {

using monitor::testing::Question;

// Records every box the wiring shows; questions get `answer`.
class FakeBoxes : public ui::MessageBoxes {
public:
    bool AskYesNo(const QString& caption, const QString& question) override
    {
        questions.push_back({caption, question});
        if (onAsk) {
            onAsk();
        }
        return answer;
    }
    void ShowInformation(const QString& caption, const QString& text) override
    {
        infos.push_back({caption, text});
        if (onInfo) {
            onInfo();
        }
    }
    void ShowError(const QString& caption, const QString& text) override { errors.push_back({caption, text}); }
    // Left open until the test calls its closer.
    void ShowErrorAside(const QString& caption, const QString& text, std::function<void()> closed) override
    {
        asideErrors.push_back({caption, text});
        asideClosers.push_back(std::move(closed));
    }

    bool answer = false;
    std::function<void()> onAsk;
    std::function<void()> onInfo;
    std::vector<Question> questions;
    std::vector<Question> infos;
    std::vector<Question> errors;
    std::vector<Question> asideErrors;
    std::vector<std::function<void()>> asideClosers;
};

// The monitor's fixture with the boxes the wiring shows.
class WiringTest : public monitor::testing::MonitorTest {
protected:
    FakeBoxes boxes;
};

} // namespace tarnivelo::app::testing
