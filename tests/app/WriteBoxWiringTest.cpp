#include "WiringFixture.h"

#include "app/DesktopWiring.h"

namespace tarnivelo::app::testing {
namespace {

class WriteBoxWiringTest : public WiringTest {
protected:
    // Ticks up to the connection's next whole minute, when its backup is written.
    void toNextMinute()
    {
        do {
            tick();
        } while (form->connection().sduracao % 60 != 0);
    }
};

// The desktop shows a refused write beside the running meter, never more than one box at a time, and a new
// refusal after the disk recovered gets a box of its own once the last one is closed.
TEST_F(WriteBoxWiringTest, ARefusedWriteOpensOneBoxThatDoesNotHoldTheTick)
{
    testsupport::SmallDisk disk;
    if (const QString why = prepareOnSmallDisk(disk); !why.isEmpty()) {
        GTEST_SKIP() << why.toStdString();
    }
    monitor::Tfprincipal& form = start();
    DesktopWiring wiring(form, boxes, fixtureClock);
    form.tarnivelo_dados(1);
    tick();

    // Each minute backup is refused; the box opens at the first and the tick goes on under it.
    ASSERT_TRUE(disk.setReadOnly(true));
    lines.clear();
    for (int i = 0; i < 130; ++i) {
        tick();
    }
    EXPECT_EQ(lines.size(), 130);
    ASSERT_EQ(boxes.asideErrors.size(), 1u);
    EXPECT_EQ(boxes.asideErrors[0].caption, QStringLiteral("Tarnivelo"));
    EXPECT_TRUE(boxes.asideErrors[0].text.startsWith(QStringLiteral("Não foi possível gravar o ficheiro")))
        << boxes.asideErrors[0].text.toStdString();
    EXPECT_TRUE(boxes.errors.empty());

    // Writes work again, then fail again while the first box is still open: it says enough.
    ASSERT_TRUE(disk.setReadOnly(false));
    tick();
    ASSERT_TRUE(disk.setReadOnly(true));
    toNextMinute();
    EXPECT_EQ(boxes.asideErrors.size(), 1u);

    // Once it is closed, the next fault after a recovery is shown again.
    boxes.asideClosers[0]();
    ASSERT_TRUE(disk.setReadOnly(false));
    tick();
    ASSERT_TRUE(disk.setReadOnly(true));
    toNextMinute();
    EXPECT_EQ(boxes.asideErrors.size(), 2u);
    ASSERT_TRUE(disk.setReadOnly(false));
}

} // namespace
} // namespace tarnivelo::app::testing
