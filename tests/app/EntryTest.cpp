/*
 * Runs command-line verbs through RunVerb with the bus, the question box and the sleep replaced,
 * so no test waits in real time or needs a running program. FakeInstance plays the instance
 * already running, FakeBoxes answers the uninstall question, and VerbRun wires both into an
 * EntrySeams and collects what the verb did. A test sets the fakes first, calls verb() once, then
 * reads the counters and lists, because nothing is reset between calls. The removal of real files
 * and the scripted answers are checked without VerbRun, with temporary folders.
 */
#include "app/ProcessEntry.h"
#include "app/ScriptedMessageBoxes.h"
#include "ui/MessageBoxes.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

using namespace tarnivelo;
using namespace tarnivelo::app;

namespace {

// A running instance that gives up the lock after a number of looks, and records what reached it.
class FakeInstance : public InstanceLink {
public:
    bool busPresent = true;
    int looksUntilGone = 0; // 0: no instance at all; -1: never goes
    std::vector<ControlMessage> received;
    int looks = 0;

    bool reachable() override { return busPresent; }
    // A message does not make the fake go away; only the number of looks does, so a test controls
    // the wait apart from what was sent.
    void send(ControlMessage message) override { received.push_back(message); }
    bool instanceExists() override
    {
        // Counted before the comparison, so the look that reaches looksUntilGone already answers
        // false. With 4, looks 1 to 3 find the instance and the fourth does not; with 0, the first
        // look gives 1 < 0, which is false.
        ++looks;
        return looksUntilGone < 0 || looks < looksUntilGone;
    }
};

class FakeBoxes : public ui::MessageBoxes {
public:
    // No is the default, so a test has to ask for removal explicitly.
    bool answer = false;
    std::vector<QString> questions;

    bool AskYesNo(const QString& caption, const QString& question) override
    {
        // An EXPECT here fails the test that is running but lets the verb go on, so the question
        // is still recorded.
        EXPECT_EQ(caption, QStringLiteral("Tarnivelo"));
        questions.push_back(question);
        return answer;
    }
    void ShowInformation(const QString&, const QString&) override { ADD_FAILURE() << "no information box expected"; }
    void ShowError(const QString&, const QString&) override { ADD_FAILURE() << "no error box expected"; }
};

struct VerbRun {
    FakeInstance instance;
    FakeBoxes boxes;
    int sleptMs = 0;
    std::vector<QString> removed;
    std::vector<QString> problems;
    bool exits = false;

    // Set the fakes' fields before this call: RunVerb runs to its end inside it, with seams that
    // point into this object.
    void verb(const QString& v, const QString& folder = QStringLiteral("/data"))
    {
        EntrySeams seams;
        seams.link = &instance;
        seams.boxes = &boxes;
        seams.dataFolder = folder;
        // Adds up the time asked for instead of passing it, so the ten-second wait costs nothing.
        seams.sleep = [this](int ms) { sleptMs += ms; };
        seams.removeFile = [this](const QString& path) {
            removed.push_back(path);
            // Reports success without touching the disk, so the made-up folders need not exist.
            return true;
        };
        seams.reportProblem = [this](const QString& text) { problems.push_back(text); };
        // True means the process is to end after the verb, false that it goes on as a normal
        // start.
        exits = RunVerb(v, seams);
    }
};

TEST(EntryVerb, FirstArgumentWithOneLeadingDashOrSlashTakenOff)
{
    // One leading character at most is taken off, and nothing else is changed: case, blanks and a
    // second dash stay. So "--fechar" gives "-fechar", which RunVerb then treats as an unknown
    // verb.
    const struct {
        QStringList arguments;
        QString verb;
    } cases[] = {
        {{"tarnivelo"}, ""},
        {{"tarnivelo", "fechar"}, "fechar"},
        {{"tarnivelo", "-fechar"}, "fechar"},
        {{"tarnivelo", "/fechar"}, "fechar"},
        {{"tarnivelo", "--fechar"}, "-fechar"},
        {{"tarnivelo", "-/fechar"}, "/fechar"},
        {{"tarnivelo", "-"}, ""},
        {{"tarnivelo", "/"}, ""},
        {{"tarnivelo", "FECHAR"}, "FECHAR"},
        {{"tarnivelo", " fechar"}, " fechar"},
        {{"tarnivelo", "uninst", "fechar"}, "uninst"},
        {{"tarnivelo", ""}, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReadVerb(c.arguments), c.verb) << c.arguments.join(QLatin1Char(' ')).toStdString();
    }
}

TEST(EntryVerb, EachVerbSendsItsMessageThenWaitsForTheInstance)
{
    const struct {
        QString verb;
        ControlMessage message;
    } cases[] = {
        {"fechar", ControlMessage::Fechar},
        {"ffechar", ControlMessage::Ffechar},
        {"act", ControlMessage::Act},
        // The uninstaller must not be stopped by the close question.
        {"uninst", ControlMessage::Ffechar},
    };
    for (const auto& c : cases) {
        VerbRun run;
        run.instance.looksUntilGone = 4; // gone at the fourth look: three seconds
        run.verb(c.verb);
        EXPECT_TRUE(run.exits) << c.verb.toStdString();
        // ASSERT rather than EXPECT, because the next line reads element 0.
        ASSERT_EQ(run.instance.received.size(), 1u) << c.verb.toStdString();
        EXPECT_EQ(run.instance.received[0], c.message) << c.verb.toStdString();
        // Three looks found the instance, with a second slept after each one; the fourth look
        // ended the wait before another sleep.
        EXPECT_EQ(run.sleptMs, 3000) << c.verb.toStdString();
        EXPECT_TRUE(run.problems.empty());
    }
}

TEST(EntryVerb, AnythingElseSendsNothingButStillEndsTheProcess)
{
    for (const QString& verb : {QStringLiteral("FECHAR"), QStringLiteral("Fechar"), QStringLiteral("fechar "),
                                QStringLiteral("-fechar"), QStringLiteral("sair"), QStringLiteral("uninstall")}) {
        VerbRun run;
        // An instance that never goes makes a wrongly started wait visible: sleptMs would then be
        // 10000 instead of 0.
        run.instance.looksUntilGone = -1;
        run.verb(verb);
        EXPECT_TRUE(run.exits) << verb.toStdString();
        EXPECT_TRUE(run.instance.received.empty()) << verb.toStdString();
        EXPECT_EQ(run.sleptMs, 0) << verb.toStdString();
        EXPECT_TRUE(run.boxes.questions.empty()) << verb.toStdString();
        // A script's typo is not passed over in silence.
        ASSERT_EQ(run.problems.size(), 1u) << verb.toStdString();
        EXPECT_EQ(run.problems.front(), UnknownVerbText(verb));
        EXPECT_TRUE(run.problems.front().contains(QStringLiteral("fechar, ffechar, act, uninst")));
    }

    // An empty verb is not an unknown one: no message is sent and the process is left to go on,
    // even though an instance exists.
    VerbRun none;
    none.instance.looksUntilGone = -1;
    none.verb(QString());
    EXPECT_FALSE(none.exits);
    EXPECT_TRUE(none.instance.received.empty());
}

TEST(EntryVerb, WaitEndsAtOnceWithoutInstanceAndGivesUpAfterTenSeconds)
{
    VerbRun gone;
    gone.instance.looksUntilGone = 0;
    gone.verb(QStringLiteral("fechar"));
    EXPECT_EQ(gone.sleptMs, 0);
    // The look comes before the first sleep, which is why an absent instance costs no time at all.
    EXPECT_EQ(gone.instance.looks, 1);

    VerbRun stuck;
    stuck.instance.looksUntilGone = -1;
    stuck.verb(QStringLiteral("act"));
    EXPECT_EQ(stuck.sleptMs, 10'000);
    // Ten rounds of one look and one second. There is no eleventh look after the last sleep, so
    // the limit is 10000 ms exactly.
    EXPECT_EQ(stuck.instance.looks, 10);
}

TEST(EntryUninst, NoInstanceAsksAtOnceAndYesRemovesTheLogThenTheSettings)
{
    VerbRun run;
    run.boxes.answer = true;
    run.verb(QStringLiteral("uninst"), QStringLiteral("/home/u/.config/tarnivelo"));
    EXPECT_EQ(run.sleptMs, 0);
    ASSERT_EQ(run.boxes.questions.size(), 1u);
    EXPECT_EQ(run.boxes.questions[0],
              QStringLiteral("Deseja remover os ficheiros de configuração e registo de ligações?"));
    // Comparing whole vectors fixes the order as well as the paths: registo.dat goes first,
    // tarnivelo.ini second.
    EXPECT_EQ(run.removed, (std::vector<QString>{QStringLiteral("/home/u/.config/tarnivelo/registo.dat"),
                                                 QStringLiteral("/home/u/.config/tarnivelo/tarnivelo.ini")}));
}

TEST(EntryUninst, AnsweringNoRemovesNothing)
{
    VerbRun run;
    // The instance closes in time here, so the question is reached after the wait and only the
    // answer prevents the removal.
    run.instance.looksUntilGone = 4;
    run.boxes.answer = false;
    run.verb(QStringLiteral("uninst"));
    EXPECT_EQ(run.sleptMs, 3000);
    EXPECT_EQ(run.boxes.questions.size(), 1u);
    EXPECT_TRUE(run.removed.empty());
}

TEST(EntryUninst, InstanceThatDoesNotCloseMeansNoQuestionAndNoRemoval)
{
    VerbRun run;
    run.instance.looksUntilGone = -1;
    // With yes ready as the answer, a question shown by mistake would also fill the removed list.
    run.boxes.answer = true;
    run.verb(QStringLiteral("uninst"));
    EXPECT_TRUE(run.boxes.questions.empty());
    EXPECT_TRUE(run.removed.empty());
}

TEST(EntryUninst, RemovesTheRealFiles)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString ini = folder.filePath(QStringLiteral("tarnivelo.ini"));
    const QString log = folder.filePath(QStringLiteral("registo.dat"));
    // A file of another name in the same folder, to show that the removal is by name and does not
    // empty the folder.
    const QString other = folder.filePath(QStringLiteral("rangesnac.txt"));
    for (const QString& path : {ini, log, other}) {
        // The QFile is closed at the end of each pass, so the files are complete on disk before
        // the verb runs.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    FakeInstance noInstance;
    app::ScriptedMessageBoxes no(QStringLiteral("no"));
    app::ScriptedMessageBoxes yes(QStringLiteral("yes"));
    // removeFile and reportProblem are left as EntrySeams sets them up, so the removal below acts
    // on the disk.
    EntrySeams seams;
    seams.link = &noInstance;
    seams.dataFolder = folder.path();
    seams.sleep = [](int) {};

    // The same seams serve three runs, and only the boxes change. The no has to come first, while
    // both files are still there to be kept.
    seams.boxes = &no;
    EXPECT_TRUE(RunVerb(QStringLiteral("uninst"), seams));
    EXPECT_TRUE(QFile::exists(ini) && QFile::exists(log));

    seams.boxes = &yes;
    EXPECT_TRUE(RunVerb(QStringLiteral("uninst"), seams));
    EXPECT_FALSE(QFile::exists(ini));
    EXPECT_FALSE(QFile::exists(log));
    EXPECT_TRUE(QFile::exists(other));
    // Nothing left to remove: not an error, and nothing is said.
    EXPECT_TRUE(RunVerb(QStringLiteral("uninst"), seams));
}

TEST(EntryNoBus, VerbsSayTheInstanceCannotBeReachedAndDoNotWait)
{
    for (const QString& verb : {QStringLiteral("fechar"), QStringLiteral("ffechar"), QStringLiteral("act")}) {
        VerbRun run;
        // The instance exists but cannot be spoken to. Waiting would be pointless, as it was never
        // told to close, so the verb reports the problem and ends.
        run.instance.busPresent = false;
        run.instance.looksUntilGone = -1;
        run.verb(verb);
        EXPECT_TRUE(run.exits);
        EXPECT_TRUE(run.instance.received.empty());
        EXPECT_EQ(run.sleptMs, 0);
        EXPECT_EQ(run.problems, std::vector<QString>{UnreachableText()});
    }
}

TEST(EntryNoBus, UninstAsksOnlyWhenNoInstanceHoldsTheLock)
{
    VerbRun held;
    held.instance.busPresent = false;
    // The lock can be looked at without the bus. Held by an instance that cannot be told to close,
    // it rules out both the question and the removal.
    held.instance.looksUntilGone = -1;
    held.boxes.answer = true;
    held.verb(QStringLiteral("uninst"));
    EXPECT_EQ(held.problems.size(), 1u);
    EXPECT_TRUE(held.boxes.questions.empty());
    EXPECT_TRUE(held.removed.empty());

    // looksUntilGone stays 0, so nobody holds the lock and there is nobody to tell: the missing
    // bus does not matter and both files go.
    VerbRun free;
    free.instance.busPresent = false;
    free.boxes.answer = true;
    free.verb(QStringLiteral("uninst"));
    EXPECT_EQ(free.boxes.questions.size(), 1u);
    EXPECT_EQ(free.removed.size(), 2u);
}

TEST(EntryScriptedBoxes, AnswersFromTheValueOrFromAFileReadAtEachQuestion)
{
    EXPECT_TRUE(app::ScriptedMessageBoxes(QStringLiteral("yes")).AskYesNo("Tarnivelo", "?"));
    EXPECT_FALSE(app::ScriptedMessageBoxes(QStringLiteral("no")).AskYesNo("Tarnivelo", "?"));
    // A value that is neither word is taken as a path, and a file that cannot be read counts as
    // no.
    EXPECT_FALSE(app::ScriptedMessageBoxes(QStringLiteral("/no/such/file")).AskYesNo("Tarnivelo", "?"));

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("answers"));
    // Made before the file exists and kept for all the questions below, so the changing answers
    // show that the content is not remembered.
    app::ScriptedMessageBoxes boxes(path);
    // An ASSERT that fails in here leaves only the lambda, not the test. The file is closed on
    // return, before the next question reads it.
    auto write = [&](const QByteArray& content) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    };
    // One question is asked of two lines, and the "no" on the second does not affect it.
    write("yes\nno\n");
    EXPECT_TRUE(boxes.AskYesNo("Tarnivelo", "?"));
    write("no\n");
    EXPECT_FALSE(boxes.AskYesNo("Tarnivelo", "?"));
    // Blanks and the carriage return around the word are ignored.
    write(" yes \r\n");
    EXPECT_TRUE(boxes.AskYesNo("Tarnivelo", "?"));
    // Any other word counts as no, even the Portuguese yes, so an unexpected answer removes
    // nothing.
    write("sim\n");
    EXPECT_FALSE(boxes.AskYesNo("Tarnivelo", "?"));
}

} // namespace
