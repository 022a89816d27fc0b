// ModifyButton.cpp: "Modify" sends the current record, with the three edited addresses, to its
// device; a locked camera first gets its own password from the installer.
#include <string>

#include "AddressRules.h"
#include "DevicePasswordDlg.h"
#include "LockedDevice.h"
#include "QuorlinDlg.h"
#include "Resource.h"
#include "SiteUsers.h"

namespace {

// The SDK's answer in the result box, with the language texts' caption and words.
void ShowModifyResult(CWnd& dialog, const LanguageTexts& texts, int result) {
    dialog.MessageBox(result != 0 ? texts.successText.c_str() : texts.failureText.c_str(),
                      texts.messageCaption.c_str(), MB_OK);
}

// Copies the text of edit box `id` into `field`; false when the box is missing or its text
// does not fit the field (the field then keeps what it held).
bool CopyEditText(const CWnd& dialog, int id, char (&field)[16]) {
    const CWnd* box = dialog.GetDlgItem(id);
    if (box == nullptr)
        return false;
    CString text;
    box->GetWindowText(text);
    return CopyAddressText(field, text.str());
}

}  // namespace

void CQuorlinDlg::OnModify() {
    UpdateData(TRUE);

    // All three copies are made before any check, and stay in the record whatever follows. A
    // text too long for its field is refused rather than cut, since the cut text would be
    // another address.
    const bool ipCopied = CopyEditText(*this, IDC_LOCAL_IP, m_currentRecord.Eth0.IP);
    const bool maskCopied = CopyEditText(*this, IDC_NETMASK, m_currentRecord.Eth0.Mask);
    const bool gatewayCopied = CopyEditText(*this, IDC_GATEWAY, m_currentRecord.Eth0.GW);
    if (!ipCopied || !maskCopied || !gatewayCopied)
        return;

    if (IsLockedDevice(m_currentRecord) && FieldText(m_currentRecord.User.U).empty()) {
        ModifyLockedDevice();
        return;
    }

    // IP, Mask, GW, DNS1, DNS2 in that order; the first that fails ends it without a word. With
    // no row loaded the DNS fields are empty, so nothing is ever sent for an empty record.
    if (!HasValidWiredAddresses(m_currentRecord))
        return;

    const int result = ZQ_NET_DVR_ModifyIPC(&m_currentRecord);
    ShowModifyResult(*this, m_languageTexts, result);
}

// A locked camera gets its own password, asked for here, or nothing at all: without one the SDK
// would send nothing and the result would read as the camera's refusal. The password goes out in
// a copy of the current record, which keeps none.
void CQuorlinDlg::ModifyLockedDevice() {
    DiscoveredDevice request = m_currentRecord;
    // What a locked camera refused to tell includes its DNS servers. Its change does not carry
    // them, so unknown ones count as the unspecified address, as for a camera that has none.
    for (auto* dns : {&request.Eth0.DNS1, &request.Eth0.DNS2})
        if (FieldText(*dns).empty())
            SetFieldText(*dns, "0.0.0.0");
    if (!HasValidWiredAddresses(request))
        return;

    std::string why;
    if (!AskDevicePassword(request, why)) {
        MessageBox(why.c_str(), m_languageTexts.messageCaption.c_str(), MB_OK);
        return;
    }
    const int result = ZQ_NET_DVR_ModifyIPC(&request);
    if (result != 0)
        KeepDevicePassword(request);
    ShowModifyResult(*this, m_languageTexts, result);
}

bool CQuorlinDlg::AskDevicePassword(DiscoveredDevice& request, std::string& why) {
    CDevicePasswordDlg prompt(std::string(FieldText(request.SN)), this);
    const quorlin::site::UserPassword pair =
        prompt.DoModal() == IDOK ? prompt.Typed() : quorlin::site::UserPassword{};
    if (pair.user.empty() || pair.password.empty()) {
        why =
            "Nothing was sent: the camera refused every password of the site, and no user and "
            "password were given for it.";
        return false;
    }
    if (const std::string problem = quorlin::site::PairProblem(pair); !problem.empty()) {
        why = "Nothing was sent: " + problem + ".";
        return false;
    }
    SetFieldText(request.User.U, pair.user);
    SetFieldText(request.User.P, pair.password);
    return true;
}

void CQuorlinDlg::KeepDevicePassword(const DiscoveredDevice& request) {
    // A pair listed already is kept as it is; a full list keeps this one for no other camera.
    m_sitePasswords.Add(
        {std::string(FieldText(request.User.U)), std::string(FieldText(request.User.P))});
    m_sitePasswords.Save();
    OfferSitePasswords(m_sitePasswords);
}
