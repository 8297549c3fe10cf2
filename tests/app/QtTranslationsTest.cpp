// Qt's own texts as the program installs them: the standard dialogs, message boxes and edit menus in Portuguese.

#include "app/QtTranslations.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using tarnivelo::app::QtTranslations;

namespace {

// Each test gets its own QtTranslations, which has the texts translated for as long as it exists.
// A fatal failure in SetUp keeps the test's body from running, so a machine without the catalogues
// gives one clear message instead of a string of wrong texts.
class QtTranslationsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_texts = std::make_unique<QtTranslations>(QtTranslations::systemFolder());
        if (!m_texts->europeanLoaded() || !m_texts->brazilianLoaded()) {
            GTEST_FAIL() << "Qt's Portuguese catalogues are missing from "
                         << QtTranslations::systemFolder().toStdString()
                         << " (scripts/setup installs qt6-translations-l10n)";
        }
    }

    // Held by pointer so that a test can end the translations before the fixture itself is torn
    // down.
    std::unique_ptr<QtTranslations> m_texts;
};

// A label that is not found gives a text naming it, so the comparison fails readably instead of
// going through a null pointer.
QString labelText(const QWidget& parent, const char* name)
{
    const auto* label = parent.findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<no label %1>").arg(QString::fromLatin1(name));
}

} // namespace

TEST_F(QtTranslationsTest, EveryKindOfStandardTextIsPortuguese)
{
    // A translation is looked up by context and source text together, and the "&" of a shortcut
    // belongs to the source. That is why "&Copy" is listed once for each of the two edit contexts.
    struct Case {
        const char* context;
        const char* source;
        const char* expected;
    };
    const Case cases[] = {
        // The file dialog.
        {"QFileDialog", "Look in:", "Procurar em:"},
        {"QFileDialog", "Files of type:", "Ficheiros do tipo:"},
        {"QFileSystemModel", "Computer", "Computador"},
        {"QAbstractFileIconProvider", "Folder", "Pasta"},
        // Buttons of dialogs and message boxes.
        {"QPlatformTheme", "Cancel", "Cancelar"},
        {"QPlatformTheme", "&Yes", "&Sim"},
        {"QPlatformTheme", "&No", "&Não"},
        // The context menus of edit fields.
        {"QLineEdit", "&Copy", "&Copiar"},
        {"QWidgetTextControl", "&Copy", "&Copiar"},
    };
    for (const Case& c : cases) {
        // EXPECT and not ASSERT, so one missing text does not hide the others; the streamed
        // context says which one failed.
        EXPECT_EQ(QCoreApplication::translate(c.context, c.source).toStdString(), c.expected)
            << c.context << " / " << c.source;
    }
}

TEST_F(QtTranslationsTest, TheFileDialogSpeaksEuropeanPortuguese)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFileDialog dialog(nullptr, QStringLiteral("Tarnivelo"), folder.path());
    // A native dialog would have none of the child widgets that are looked up by name below.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    EXPECT_EQ(labelText(dialog, "fileTypeLabel").toStdString(), "Ficheiros do tipo:");
    EXPECT_EQ(labelText(dialog, "lookInLabel").toStdString(), "Procurar em:");
    // The European word for a file, where the Brazilian catalogue says "arquivo".
    EXPECT_EQ(labelText(dialog, "fileNameLabel").toStdString(), "&Nome do Ficheiro:");
    // The type of a folder in its list.
    QDir(folder.path()).mkdir(QStringLiteral("programas"));
    auto* files = dialog.findChild<QFileSystemModel*>();
    ASSERT_NE(files, nullptr);
    const QModelIndex programas = files->index(folder.filePath(QStringLiteral("programas")));
    // The model learns the type from a thread of its own.
    QDeadlineTimer deadline(5000);
    // Processing events lets the other thread's result be delivered to the model. The wait stops
    // as soon as a type is there and after five seconds at the latest, in which case the
    // comparison below fails on an empty text.
    while (files->type(programas).isEmpty() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    EXPECT_EQ(files->type(programas).toStdString(), "Pasta");
    const auto* buttons = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    ASSERT_NE(buttons, nullptr);
    ASSERT_NE(buttons->button(QDialogButtonBox::Cancel), nullptr);
    EXPECT_EQ(buttons->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Cancelar"));
}

TEST_F(QtTranslationsTest, MessageBoxButtonsAndEditMenusArePortuguese)
{
    // The box is never shown: its standard buttons have their texts once it is constructed.
    QMessageBox box(QMessageBox::Question, QStringLiteral("Tarnivelo"), QStringLiteral("?"),
                    QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(box.button(QMessageBox::Yes)->text(), QStringLiteral("&Sim"));
    EXPECT_EQ(box.button(QMessageBox::No)->text(), QStringLiteral("&Não"));

    QLineEdit edit;
    // The caller owns the menu that createStandardContextMenu returns.
    const std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    QStringList entries;
    for (const QAction* action : menu->actions()) {
        if (!action->isSeparator()) {
            // An entry may carry its key after a tab, so "&Copiar\tCtrl+C" is cut to "&Copiar"
            // before the comparison.
            entries << action->text().section(QLatin1Char('\t'), 0, 0);
        }
    }
    EXPECT_TRUE(entries.contains(QStringLiteral("&Copiar"))) << entries.join(QStringLiteral(", ")).toStdString();
    EXPECT_TRUE(entries.contains(QStringLiteral("Co&lar"))) << entries.join(QStringLiteral(", ")).toStdString();
}

TEST_F(QtTranslationsTest, OnlyTheObjectsLifetimeCarriesTheTranslations)
{
    // With the object gone no translator answers, and translate() falls back to the English source
    // text.
    m_texts.reset();
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Files of type:"), QStringLiteral("Files of type:"));
}

// A plain TEST, because the fixture would demand the catalogues and install its own translations.
// In an empty folder neither catalogue loads, so the one Portuguese text still found comes from
// QtTranslations itself, while "Cancel" stays English.
TEST(QtTranslationsWithoutCatalogues, StillCorrectsItsOwnText)
{
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    const QtTranslations texts(empty.path());
    EXPECT_FALSE(texts.europeanLoaded());
    EXPECT_FALSE(texts.brazilianLoaded());
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Files of type:"), QStringLiteral("Ficheiros do tipo:"));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
}
