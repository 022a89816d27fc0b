/*
 * Runs the site passwords dialog over a SitePasswords object it borrows by reference, so the
 * caller must keep that object alive while the dialog is open. On open it caps the two edit boxes
 * at the site's byte limits, sets up a two-column list and fills it. Add and Remove change the
 * site's pairs, then KeepAndOffer saves them, hands the whole list to the SDK, redraws the list
 * and refreshes the keeping line. A refused change or a refused offer is shown in front of the
 * keeping text.
 */
#include "SitePasswordsDlg.h"

#include <string>

#include "Resource.h"
#include "SiteUsers.h"

namespace {

constexpr int kUserColumnWidth = 220;
constexpr int kPasswordColumnWidth = 140;
// Every password shows as the same row of dots, so that its length is not shown either.
constexpr const char* kMaskedPassword = "********";

}  // namespace

CSitePasswordsDlg::CSitePasswordsDlg(quorlin::site::SitePasswords& site, CWnd* parent)
    : CDialog(IDD_SITE_PASSWORDS, parent), m_site(site) {}

void CSitePasswordsDlg::DoDataExchange(CDataExchange* exchange) {
    CDialog::DoDataExchange(exchange);
    DDX_Control(exchange, IDC_PASSWORD_LIST, m_pairList);
    DDX_Control(exchange, IDC_PASSWORDS_USER, m_editUser);
    DDX_Control(exchange, IDC_PASSWORDS_PASSWORD, m_editPassword);
}

BEGIN_MESSAGE_MAP(CSitePasswordsDlg, CDialog)
ON_BN_CLICKED(IDC_PASSWORDS_ADD, &CSitePasswordsDlg::OnAdd)
ON_BN_CLICKED(IDC_PASSWORDS_REMOVE, &CSitePasswordsDlg::OnRemove)
END_MESSAGE_MAP()

BOOL CSitePasswordsDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    m_editUser.SetLimitText(static_cast<UINT>(quorlin::site::kMaxUserBytes));
    m_editPassword.SetLimitText(static_cast<UINT>(quorlin::site::kMaxPasswordBytes));
    m_pairList.SetExtendedStyle(LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
    m_pairList.InsertColumn(0, "User", LVCFMT_LEFT, kUserColumnWidth);
    m_pairList.InsertColumn(1, "Password", LVCFMT_LEFT, kPasswordColumnWidth);
    ShowPairs();
    // An empty problem makes the line show only where the pairs are kept.
    ShowKeeping({});
    return TRUE;
}

void CSitePasswordsDlg::OnAdd() {
    // Add returns a non-empty reason when it refuses the pair; the boxes then keep what was typed
    // so it can be corrected.
    if (std::string problem = m_site.Add(TypedPair(m_editUser, m_editPassword)); !problem.empty()) {
        ShowKeeping("Not added: " + problem + ".");
        return;
    }
    m_editUser.SetWindowText("");
    m_editPassword.SetWindowText("");
    KeepAndOffer();
}

void CSitePasswordsDlg::OnRemove() {
    const int row = m_pairList.GetNextItem(-1, LVNI_SELECTED);
    // List rows follow the order of Pairs() because ShowPairs inserts them in that order; the
    // check also catches -1 when nothing is selected.
    if (row < 0 || row >= static_cast<int>(m_site.Pairs().size())) {
        ShowKeeping("Pick the pair to remove in the list first.");
        return;
    }
    m_site.Remove(m_site.Pairs()[static_cast<std::size_t>(row)]);
    KeepAndOffer();
}

// Every successful change goes through here, so the saved copy, the SDK's list and the shown list
// stay the same.
void CSitePasswordsDlg::KeepAndOffer() {
    m_site.Save();
    const bool offered = OfferSitePasswords(m_site);
    ShowPairs();
    ShowKeeping(offered ? std::string() : "The device library did not take the list.");
}

void CSitePasswordsDlg::ShowPairs() {
    m_pairList.DeleteAllItems();
    int row = 0;
    for (const quorlin::site::UserPassword& pair : m_site.Pairs()) {
        m_pairList.InsertItem(row, pair.user.c_str());
        m_pairList.SetItemText(row, 1, kMaskedPassword);
        ++row;
    }
}

void CSitePasswordsDlg::ShowKeeping(const std::string& problem) {
    const std::string keeping = KeepingText(m_site);
    if (CWnd* line = GetDlgItem(IDC_PASSWORDS_KEEPING))
        line->SetWindowText((problem.empty() ? keeping : problem + " " + keeping).c_str());
}
