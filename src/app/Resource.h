// Resource.h: ids of the program's resources and controls.
#pragma once

#define IDD_ABOUTBOX 100
#define IDS_ABOUTBOX 101
#define IDD_QUORLIN_DIALOG 102
#define IDS_PASSWORDS 103
#define IDD_SITE_PASSWORDS 129
#define IDD_DEVICE_PASSWORD 130
#define IDR_MAINFRAME 132

#define IDC_DEVICE_LIST 1000
#define IDC_DISCOVERY 1001
#define IDC_LOCAL_IP 1002
#define IDC_NETMASK 1003
#define IDC_GATEWAY 1004
#define IDC_MODIFY 1007
#define IDC_CHECK_DVR 1008
#define IDC_CHECK_IPC 1009
#define IDC_CHECK_DEC 1010
#define IDC_CHECK_NVR 1011
#define IDC_LABEL_LOCAL_IP 1013
#define IDC_LABEL_NETMASK 1014
#define IDC_LABEL_GATEWAY 1015

// The site's passwords (dialog 129).
#define IDC_PASSWORD_LIST 1100
#define IDC_PASSWORDS_USER 1102
#define IDC_PASSWORDS_PASSWORD 1104
#define IDC_PASSWORDS_ADD 1105
#define IDC_PASSWORDS_REMOVE 1106
#define IDC_PASSWORDS_KEEPING 1107

// A locked camera's own password (dialog 130).
#define IDC_DEVICE_PASSWORD_PROMPT 1110
#define IDC_DEVICE_USER 1112
#define IDC_DEVICE_PASSWORD 1114

// The About and Passwords items of the system menu.
#define IDM_ABOUTBOX 0x0010
#define IDM_PASSWORDS 0x0030
