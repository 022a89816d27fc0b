// DevicePasswordDlg.h: the prompt "Modify" opens for a locked camera: its user and its password,
// the password masked as it is typed.
#pragma once

#include <string>

#include "Dialog.h"
#include "UserPassword.h"

class CDevicePasswordDlg : public CDialog {
public:
    // `device` names the camera in the prompt (its serial number and address).
    explicit CDevicePasswordDlg(std::string device, CWnd* parent = nullptr);

    // What was typed, once DoModal has returned IDOK.
    const quorlin::site::UserPassword& Typed() const { return m_typed; }

protected:
    void DoDataExchange(CDataExchange* exchange) override;
    BOOL OnInitDialog() override;
    void OnOK() override;

private:
    std::string m_device;
    quorlin::site::UserPassword m_typed;
    CEdit m_editUser;
    CEdit m_editPassword;
};
