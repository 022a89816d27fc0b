// SitePasswordsDlg.h: "Passwords…" from the system menu: the site's user:password pairs for its
// ONVIF cameras, listed with each password masked, added and removed. Every change is kept for
// the site and given to the SDK at once.
#pragma once

#include "Dialog.h"
#include "SitePasswords.h"

class CSitePasswordsDlg : public CDialog {
public:
    explicit CSitePasswordsDlg(quorlin::site::SitePasswords& site, CWnd* parent = nullptr);

protected:
    void DoDataExchange(CDataExchange* exchange) override;
    BOOL OnInitDialog() override;
    void OnAdd();
    void OnRemove();

    DECLARE_MESSAGE_MAP()

private:
    // Keeps the changed list for the site, hands it to the SDK and shows it.
    void KeepAndOffer();
    void ShowPairs();
    // The keeping line, with `problem` in front when the last change was refused.
    void ShowKeeping(const std::string& problem);

    quorlin::site::SitePasswords& m_site;
    CListCtrl m_pairList;
    CEdit m_editUser;
    CEdit m_editPassword;
};
