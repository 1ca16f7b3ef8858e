// The shell's file dialog speaks the language of the page that opened it, through Qt's own translations.

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QRegularExpression>

#include "qt/qt_language.h"
#include "qt/shell_fixture.h"

namespace kestro::qt {
namespace {

class DialogLanguageTest : public ShellTest {
protected:
    std::set<platform::Plugin> extra_plugins() const override { return {platform::Plugin::Dialog}; }

    void TearDown() override {
        use_qt_language("en");
        ShellTest::TearDown();
    }

    // Opens the dialog from the control panel's page in `lang` and returns the texts it shows.
    std::vector<QString> dialog_texts(const char* lang) {
        js(page("social"), QString("document.documentElement.lang = '%1'").arg(lang));
        const QString key = "d" + QString::number(++calls_);
        js(page("social"), "call('" + key + "', 'plugin:dialog|open', {options: {title: 'pick', directory: false}})");
        QFileDialog* dialog = nullptr;
        QElapsedTimer t;
        t.start();
        while (!dialog && t.elapsed() < 5000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) dialog = d;
            }
        }
        if (!dialog) return {};
        // Whether a button keeps its mnemonic ("&Open", "打开(&O)") depends on the platform theme.
        const auto plain = [](QString text) { return text.remove(QRegularExpression(R"(\(&.\)|&)")); };
        std::vector<QString> texts = {plain(dialog->labelText(QFileDialog::LookIn)),
                                      plain(dialog->labelText(QFileDialog::Accept)),
                                      plain(dialog->labelText(QFileDialog::Reject))};
        dialog->reject();
        const Answer cancelled = result("social", key);
        EXPECT_TRUE(cancelled.ok);
        EXPECT_EQ(cancelled.value, "null");
        return texts;
    }
};

TEST_F(DialogLanguageTest, FollowsThePagesLanguageBothWays) {
    const auto zh = dialog_texts("zh-CN");
    ASSERT_EQ(zh.size(), 3u);
    EXPECT_EQ(zh[0], QString::fromUtf8("查找范围："));
    EXPECT_EQ(zh[1], QString::fromUtf8("打开"));
    EXPECT_EQ(zh[2], QString::fromUtf8("取消"));

    const auto en = dialog_texts("en");
    ASSERT_EQ(en.size(), 3u);
    EXPECT_EQ(en[0], "Look in:");
    EXPECT_EQ(en[1], "Open");
    EXPECT_EQ(en[2], "Cancel");
}

}  // namespace
}  // namespace kestro::qt
