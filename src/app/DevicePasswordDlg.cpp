#include "DevicePasswordDlg.h"

#include <utility>

#include "Resource.h"
#include "SiteUsers.h"

namespace {

// Most cameras leave the factory with this user; the installer can type another.
constexpr const char* kUsualUser = "admin";

}  // namespace

CDevicePasswordDlg::CDevicePasswordDlg(std::string device, CWnd* parent)
    : CDialog(IDD_DEVICE_PASSWORD, parent), m_device(std::move(device)) {}

void CDevicePasswordDlg::DoDataExchange(CDataExchange* exchange) {
    CDialog::DoDataExchange(exchange);
    DDX_Control(exchange, IDC_DEVICE_USER, m_editUser);
    DDX_Control(exchange, IDC_DEVICE_PASSWORD, m_editPassword);
}

BOOL CDevicePasswordDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    // The SDK's fields keep a terminator; a longer text could never reach the camera.
    m_editUser.SetLimitText(static_cast<UINT>(quorlin::site::kMaxUserBytes));
    m_editPassword.SetLimitText(static_cast<UINT>(quorlin::site::kMaxPasswordBytes));
    m_editUser.SetWindowText(kUsualUser);
    if (CWnd* prompt = GetDlgItem(IDC_DEVICE_PASSWORD_PROMPT))
        prompt->SetWindowText(("The camera " + m_device +
                               " refused every password of the site. Give its own to modify it:")
                                  .c_str());
    return TRUE;
}

void CDevicePasswordDlg::OnOK() {
    m_typed = TypedPair(m_editUser, m_editPassword);
    CDialog::OnOK();
}
