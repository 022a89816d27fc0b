// The window's site passwords in a real Secret Service: a gnome-keyring of the test's own on a
// session bus of its own (tests/core/site/with-private-keyring.sh). A pair added in "Passwords…" is in
// the keyring entry of the folder the window runs in, the entry quorlin-scan reads there, and the
// next window in that folder lists it; a removal empties the entry.
#include <gtest/gtest.h>

#include <QLabel>

#include <string>
#include <vector>

#include "InstallerWindow.h"
#include "SitePasswords.h"

namespace {

using quorlin::site::Keeping;
using quorlin::site::SitePasswords;
using quorlin::site::UserPassword;
using Rows = std::vector<std::vector<std::string>>;

class KeyringWindow : public quorlin::test::InstallerWindow {
protected:
    std::string KeepingLine(CDialog& passwords) {
        return qobject_cast<QLabel*>(ControlOf(passwords, IDC_PASSWORDS_KEEPING))
            ->text()
            .toStdString();
    }

    // What the site's keyring entry holds, read as quorlin-scan reads it in the site folder.
    std::vector<UserPassword> SiteEntry() const {
        SitePasswords site(m_folder);
        EXPECT_EQ(site.Load(), Keeping::Keyring) << site.KeyringError();
        return site.Pairs();
    }
};

TEST_F(KeyringWindow, APairAddedInTheDialogIsKeptUnderTheSiteFolderForTheNextWindow) {
    Open();
    std::string keeping;
    Rows listed;
    EditPasswords([&](CDialog& passwords) {
        QTest::keyClicks(EditOf(passwords, IDC_PASSWORDS_USER), "admin");
        QTest::keyClicks(EditOf(passwords, IDC_PASSWORDS_PASSWORD), "s3cret");
        Press(passwords, IDC_PASSWORDS_ADD);
        keeping = KeepingLine(passwords);
    });
    EXPECT_EQ(keeping.rfind("Kept in the desktop's keyring", 0), 0u) << keeping;
    EXPECT_EQ(SiteEntry(), (std::vector<UserPassword>{{"admin", "s3cret"}}));

    CloseWindow();
    Open();
    EditPasswords([&](CDialog& passwords) {
        listed = ListedRows(passwords, IDC_PASSWORD_LIST);
        auto* view = qobject_cast<QAbstractItemView*>(ControlOf(passwords, IDC_PASSWORD_LIST));
        ASSERT_NE(view, nullptr);
        const QRect cell = view->visualRect(view->model()->index(0, 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
        Press(passwords, IDC_PASSWORDS_REMOVE);
    });
    EXPECT_EQ(listed, (Rows{{"admin", "********"}}));
    EXPECT_TRUE(SiteEntry().empty());
}

}  // namespace
