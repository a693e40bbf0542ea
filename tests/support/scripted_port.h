// A platform port for window tests: every dialog is answered from a script the test writes
// beforehand, and every message box is recorded. A dialog that the script did not expect is
// recorded too and answered as cancelled.
#pragma once

#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <vector>

#include "app/platform_port.h"
#include "fs/failure.h"

namespace tessaloom::testing {

struct RecordedMessage {
    QString text;
    int style = 0;
    QString caption;  // as passed: empty means the application title
};

struct RecordedDialog {
    QString kind;               // "open", "save", "input", "folder"
    FileDialogRequest request;  // for file dialogs
    QString prompt;             // for input boxes and folder browsers (the title)
    QString startText;          // default text or start folder
};

class ScriptedPort : public PlatformPort {
  public:
    std::deque<int> answers;          // message-box answers; kAnswerOk when none is queued
    std::deque<QString> openAnswers;  // file-open dialog results ("" = cancel)
    std::deque<QString> saveAnswers;
    std::deque<QString> inputAnswers;
    std::deque<QString> folderAnswers;

    std::vector<RecordedMessage> messages;
    std::vector<RecordedDialog> dialogs;
    QStringList openedFolders;
    QStringList unexpected;  // dialogs shown without a scripted answer

    // Called when a message box is shown, before it answers (to look at the window then).
    std::function<void(const RecordedMessage&)> onMessage;
    // True for a message box that cannot be shown: it is recorded, then fails with a Failure.
    std::function<bool(const RecordedMessage&)> messageFails;

    int messageBox(const QString& text, int style, const QString& caption) override {
        messages.push_back({text, style, caption});
        if (onMessage) {
            onMessage(messages.back());
        }
        if (messageFails && messageFails(messages.back())) {
            throw Failure(kInvalidArgument, "The message box could not be shown.");
        }
        if (answers.empty()) {
            if (style == kYesNo) {
                unexpected << QStringLiteral("question: ") + text;
                return kAnswerNo;
            }
            return kAnswerOk;
        }
        int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    QString showOpen(const FileDialogRequest& request) override {
        dialogs.push_back({QStringLiteral("open"), request, {}, {}});
        return next(openAnswers, QStringLiteral("open dialog"));
    }
    QString showSave(const FileDialogRequest& request) override {
        dialogs.push_back({QStringLiteral("save"), request, {}, {}});
        return next(saveAnswers, QStringLiteral("save dialog"));
    }
    QString inputBox(const QString& prompt, const QString& title,
                     const QString& defaultText) override {
        dialogs.push_back(
            {QStringLiteral("input"), {}, prompt + QStringLiteral(" | ") + title, defaultText});
        return next(inputAnswers, QStringLiteral("input box"));
    }
    QString browseForFolder(const QString& title, const QString& startFolder) override {
        dialogs.push_back({QStringLiteral("folder"), {}, title, startFolder});
        return next(folderAnswers, QStringLiteral("folder browser"));
    }
    void openFolder(const QString& folder) override { openedFolders << folder; }

    QStringList messageTexts() const {
        QStringList texts;
        for (const auto& m : messages) {
            texts << m.text;
        }
        return texts;
    }

  private:
    QString next(std::deque<QString>& queue, const QString& what) {
        if (queue.empty()) {
            unexpected << what;
            return {};
        }
        QString answer = queue.front();
        queue.pop_front();
        return answer;
    }
};

}  // namespace tessaloom::testing
