// Tests of the folder-browse dialog's contract: what the chooser is shown with, what comes back
// for a cancel, a root folder and any other folder, and the start folder kept between calls. The
// user is played by a small chooser that answers from a list and records what it was shown.
#include <gtest/gtest.h>

#include <deque>
#include <ostream>
#include <string>
#include <vector>

#include "fs/folder_browse.h"

namespace tessaloom {
namespace {

// Stands in for the dialog: each call records what it was shown and returns the next queued
// answer, where "" means cancel. It must be given at least as many answers as calls are made.
class ScriptedChooser : public FolderBrowser {
  public:
    struct Shown {
        std::string title;
        std::string startFolder;
    };

    explicit ScriptedChooser(std::deque<std::string> answers) : answers_(std::move(answers)) {}

    // Records the call before answering, so every call appears in `shown` whatever is returned.
    std::string chooseFolder(const std::string& title, const std::string& startFolder) override {
        shown.push_back({title, startFolder});
        std::string answer = answers_.front();
        answers_.pop_front();
        return answer;
    }

    std::vector<Shown> shown;

  private:
    std::deque<std::string> answers_;
};

struct AnswerCase {
    const char* name;
    std::string startFolder;
    std::string answer;  // what the user chose ("" = cancel)
    std::string result;
};

// Lets gtest name a failing parameter by its case name instead of printing the struct's bytes.
void PrintTo(const AnswerCase& c, std::ostream* out) {
    *out << c.name;
}

class BrowseForFolderAnswers : public ::testing::TestWithParam<AnswerCase> {};

// The title and start folder reach the chooser unchanged and the answer comes back tidied. The
// start folder is kept for BrowseStartFolder even when the user cancels.
TEST_P(BrowseForFolderAnswers, ShowsTitleAndStartFolderAndTidiesTheAnswer) {
    const AnswerCase& c = GetParam();
    ScriptedChooser chooser({c.answer});
    EXPECT_EQ(BrowseForFolder(chooser, "Please select folder:", c.startFolder), c.result);
    ASSERT_EQ(chooser.shown.size(), 1u);
    EXPECT_EQ(chooser.shown[0].title, "Please select folder:");
    EXPECT_EQ(chooser.shown[0].startFolder, c.startFolder);
    EXPECT_EQ(BrowseStartFolder(), c.startFolder);
}

// Trailing separators are dropped down to a lone root separator, so "//" gives "/", while inner
// ones stay. A start folder that does not exist is still passed on. Test names come from each
// case's name.
INSTANTIATE_TEST_SUITE_P(
    Answers, BrowseForFolderAnswers,
    ::testing::Values(AnswerCase{"CancelGivesEmptyText", "/srv/music", "", ""},
                      AnswerCase{"CancelWithoutStartFolder", "", "", ""},
                      AnswerCase{"RootKeepsItsSeparator", "", "/", "/"},
                      AnswerCase{"RootGivenTwiceOver", "/srv", "//", "/"},
                      AnswerCase{"FolderStaysAsChosen", "/srv", "/srv/music", "/srv/music"},
                      AnswerCase{"TrailingSeparatorDropped", "", "/srv/music/", "/srv/music"},
                      AnswerCase{"EveryTrailingSeparatorDropped", "", "/srv/music///",
                                 "/srv/music"},
                      AnswerCase{"InnerSeparatorsKept", "", "/srv//music/", "/srv//music"},
                      AnswerCase{"MissingStartFolderPassedOn", "/no/such/folder", "/tmp", "/tmp"}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

// Three calls in a row: the kept start folder is always that of the latest call, even an empty
// one. Cancelling, the second answer, does not bring back the earlier folder.
TEST(BrowseForFolder, EachCallPassesItsOwnStartFolderAndTheLastOneIsKept) {
    ScriptedChooser chooser({"/a", "", "/c/"});
    EXPECT_EQ(BrowseForFolder(chooser, "First", "/start/one"), "/a");
    EXPECT_EQ(BrowseStartFolder(), "/start/one");
    EXPECT_EQ(BrowseForFolder(chooser, "Second", "/start/two"), "");
    EXPECT_EQ(BrowseStartFolder(), "/start/two");
    EXPECT_EQ(BrowseForFolder(chooser, "Third", ""), "/c");
    EXPECT_EQ(BrowseStartFolder(), "");

    ASSERT_EQ(chooser.shown.size(), 3u);
    EXPECT_EQ(chooser.shown[0].title, "First");
    EXPECT_EQ(chooser.shown[0].startFolder, "/start/one");
    EXPECT_EQ(chooser.shown[1].title, "Second");
    EXPECT_EQ(chooser.shown[1].startFolder, "/start/two");
    EXPECT_EQ(chooser.shown[2].title, "Third");
    EXPECT_EQ(chooser.shown[2].startFolder, "");
}

}  // namespace
}  // namespace tessaloom
