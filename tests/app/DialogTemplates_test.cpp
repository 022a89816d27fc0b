// The dialog templates compiled into the program, the About box (100), the main window (102), the
// site's passwords (129) and a locked camera's prompt (130), read as data and compared with one
// table: caption, size, font and styles of each dialog, and every control in template order (the
// tab order) with its id, kind, text, rectangle in dialog units, styles and icon. Also the string
// and the icon they name.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <iterator>
#include <string>
#include <vector>

#include "Resource.h"

namespace {

// One control the test expects, compared field by field with the entry at the same index of the
// dialog's "controls" array; kind and styles are matched as the names written in the data, so a
// style must be spelled as there.
struct Control {
    int id;
    const char* kind;
    const char* text;
    int rect[4];  // left, top, width, height
    std::vector<std::string> styles;
    // Stays 0 for every control but the About box's icon; a control whose entry has no "icon" key
    // reads back as 0 through toInt, so both sides agree.
    int icon = 0;
};

// One dialog the test expects, found in the data under its id written in decimal, so
// IDD_QUORLIN_DIALOG is looked up as the key "102".
struct Dialog {
    int id;
    const char* caption;
    // Width then height in dialog units, compared with the two numbers of "size" in that order.
    int size[2];
    std::vector<std::string> styles;
    std::vector<std::string> exstyles;
    // Kept in template order, because the test pairs them with the data's controls by index.
    std::vector<Control> controls;
};

// What the data must show as the id of a control that has none of its own, such as the static
// texts, the group box and the About box's icon.
constexpr int kNoId = -1;

// Every dialog the compiled data holds must have an entry here: the first test also checks that
// the two counts are equal, so a new template without an entry fails it.
const Dialog kDialogs[] = {
    {IDD_ABOUTBOX,
     "About Quorlin",
     {170, 62},
     {"DS_SETFONT", "DS_FIXEDSYS", "DS_MODALFRAME", "WS_POPUP", "WS_CAPTION", "WS_SYSMENU"},
     {},
     {
         // The program's own icon (132): the icon 128 of the original names nothing.
         {kNoId, "icon", "", {14, 14, 21, 20}, {}, IDR_MAINFRAME},
         {kNoId, "ltext", "Quorlin, Version 1.0", {42, 14, 114, 8}, {"SS_NOPREFIX"}},
         {kNoId, "ltext", "Copyright (C) 2015", {42, 26, 114, 8}, {}},
         {1, "defpushbutton", "OK", {113, 41, 50, 14}, {"WS_GROUP", "WS_TABSTOP"}},
     }},
    {IDD_QUORLIN_DIALOG,
     "Quorlin V3.0 Build 20150120",
     {721, 304},
     {"DS_SETFONT", "DS_FIXEDSYS", "DS_MODALFRAME", "WS_POPUP", "WS_VISIBLE", "WS_CAPTION",
      "WS_SYSMENU"},
     {"WS_EX_APPWINDOW"},
     {
         {IDC_DEVICE_LIST,
          "listview",
          "Devices",  // never shown; the list's name for a screen reader
          {7, 7, 707, 243},
          {"WS_BORDER", "WS_TABSTOP", "LVS_REPORT", "LVS_ALIGNLEFT"}},
         {IDC_DISCOVERY, "pushbutton", "Discovery", {549, 257, 50, 14}, {"WS_TABSTOP"}},
         {kNoId, "groupbox", "", {7, 250, 707, 49}, {}},
         {IDC_LABEL_LOCAL_IP, "ltext", "Local IP Address", {14, 283, 58, 8}, {"WS_GROUP"}},
         {IDC_LOCAL_IP,
          "edit",
          "",
          {74, 277, 98, 14},
          {"WS_BORDER", "WS_TABSTOP", "ES_AUTOHSCROLL"}},
         {IDC_LABEL_NETMASK, "ltext", "NetMask Address", {185, 283, 58, 8}, {"WS_GROUP"}},
         {IDC_LABEL_GATEWAY, "ltext", "Gateway Address", {362, 283, 58, 8}, {"WS_GROUP"}},
         {IDC_NETMASK,
          "edit",
          "",
          {252, 277, 98, 14},
          {"WS_BORDER", "WS_TABSTOP", "ES_AUTOHSCROLL"}},
         {IDC_GATEWAY,
          "edit",
          "",
          {430, 277, 98, 14},
          {"WS_BORDER", "WS_TABSTOP", "ES_AUTOHSCROLL"}},
         {IDC_MODIFY, "pushbutton", "Modify", {549, 277, 50, 14}, {"WS_TABSTOP"}},
         {IDC_CHECK_DVR, "autocheckbox", "DVR", {14, 257, 29, 10}, {"WS_TABSTOP"}},
         {IDC_CHECK_IPC, "autocheckbox", "IPC", {87, 257, 27, 10}, {"WS_TABSTOP"}},
         {IDC_CHECK_DEC, "autocheckbox", "DEC", {158, 257, 29, 10}, {"WS_TABSTOP"}},
         {IDC_CHECK_NVR, "autocheckbox", "NVR", {231, 257, 29, 10}, {"WS_TABSTOP"}},
     }},
    // The program's own: the site's passwords and a locked camera's prompt, each password box
    // masked.
    {IDD_SITE_PASSWORDS,
     "Site passwords",
     {250, 178},
     {"DS_SETFONT", "DS_FIXEDSYS", "DS_MODALFRAME", "WS_POPUP", "WS_CAPTION", "WS_SYSMENU"},
     {},
     {
         {kNoId,
          "ltext",
          "Users and passwords tried, in this order, on this site's ONVIF cameras:",
          {7, 7, 236, 8},
          {}},
         {IDC_PASSWORD_LIST,
          "listview",
          "Site passwords",
          {7, 18, 236, 78},
          {"WS_BORDER", "WS_TABSTOP", "LVS_REPORT", "LVS_SINGLESEL", "LVS_ALIGNLEFT"}},
         {1101, "ltext", "&User", {7, 105, 30, 8}, {}},
         {IDC_PASSWORDS_USER,
          "edit",
          "",
          {38, 102, 80, 14},
          {"WS_BORDER", "WS_TABSTOP", "ES_AUTOHSCROLL"}},
         {1103, "ltext", "&Password", {126, 105, 36, 8}, {}},
         {IDC_PASSWORDS_PASSWORD,
          "edit",
          "",
          {163, 102, 80, 14},
          {"WS_BORDER", "WS_TABSTOP", "ES_AUTOHSCROLL", "ES_PASSWORD"}},
         {IDC_PASSWORDS_ADD, "pushbutton", "&Add", {7, 121, 50, 14}, {"WS_TABSTOP"}},
         {IDC_PASSWORDS_REMOVE, "pushbutton", "&Remove", {62, 121, 50, 14}, {"WS_TABSTOP"}},
         {IDC_PASSWORDS_KEEPING, "ltext", "", {7, 140, 236, 16}, {}},
         {1, "defpushbutton", "Close", {193, 158, 50, 14}, {"WS_TABSTOP"}},
     }},
    {IDD_DEVICE_PASSWORD,
     "Camera password",
     {210, 96},
     {"DS_SETFONT", "DS_FIXEDSYS", "DS_MODALFRAME", "WS_POPUP", "WS_CAPTION", "WS_SYSMENU"},
     {},
     {
         {IDC_DEVICE_PASSWORD_PROMPT,
          "ltext",
          "This camera refused every password of the site. Give its own to modify it:",
          {7, 7, 196, 24},
          {}},
         {1111, "ltext", "&User", {7, 38, 40, 8}, {}},
         {IDC_DEVICE_USER,
          "edit",
          "",
          {50, 35, 153, 14},
          {"WS_BORDER", "WS_TABSTOP", "ES_AUTOHSCROLL"}},
         {1113, "ltext", "&Password", {7, 56, 40, 8}, {}},
         {IDC_DEVICE_PASSWORD,
          "edit",
          "",
          {50, 53, 153, 14},
          {"WS_BORDER", "WS_TABSTOP", "ES_AUTOHSCROLL", "ES_PASSWORD"}},
         {1, "defpushbutton", "OK", {99, 75, 50, 14}, {"WS_TABSTOP"}},
         {2, "pushbutton", "Cancel", {153, 75, 50, 14}, {"WS_TABSTOP"}},
     }},
};

// Returns an empty object when the resource cannot be opened or does not parse as a JSON object,
// which the first test reports as no resource script; the other tests then fail on their own
// lookups.
QJsonObject Resources() {
    QFile file(":/res/Quorlin.rc.json");
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// A missing key or a value that is not an array reads as an empty array, so it gives an empty list
// and matches an empty expectation such as a dialog's exstyles.
std::vector<std::string> Strings(const QJsonValue& value) {
    std::vector<std::string> strings;
    for (const QJsonValue& item : value.toArray())
        strings.push_back(item.toString().toStdString());
    return strings;
}

// An item that is not a number reads as 0, so a malformed rectangle shows as zeros in the failure
// message.
std::vector<int> Ints(const QJsonValue& value) {
    std::vector<int> ints;
    for (const QJsonValue& item : value.toArray())
        ints.push_back(item.toInt());
    return ints;
}

TEST(DialogTemplates, TheAboutBoxAndTheMainWindowAreAsTheTableSays) {
    const QJsonObject resources = Resources();
    ASSERT_FALSE(resources.isEmpty()) << "no resource script compiled in";
    const QJsonObject dialogs = resources["dialogs"].toObject();
    EXPECT_EQ(dialogs.size(), static_cast<qsizetype>(std::size(kDialogs)));

    for (const Dialog& expected : kDialogs) {
        SCOPED_TRACE("dialog " + std::to_string(expected.id));
        // A dialog missing from the data reads as an empty object, and the ASSERT below stops this
        // test at the first such dialog.
        const QJsonObject dialog = dialogs[QString::number(expected.id)].toObject();
        ASSERT_FALSE(dialog.isEmpty());
        EXPECT_EQ(dialog["caption"].toString().toStdString(), expected.caption);
        EXPECT_EQ(Ints(dialog["size"]), (std::vector<int>{expected.size[0], expected.size[1]}));
        const QJsonArray font = dialog["font"].toArray();
        // The font is not in the table: every dialog must use the same face at 8 points.
        EXPECT_EQ(font.at(0).toString().toStdString(), "MS Shell Dlg");
        EXPECT_EQ(font.at(1).toInt(), 8);
        EXPECT_EQ(Strings(dialog["styles"]), expected.styles);
        EXPECT_EQ(Strings(dialog["exstyles"]), expected.exstyles);

        // In template order, which is the tab order.
        const QJsonArray controls = dialog["controls"].toArray();
        // Checked before the loop so that a missing or extra control stops the dialog's check
        // instead of comparing the rest of the controls out of step.
        ASSERT_EQ(controls.size(), static_cast<qsizetype>(expected.controls.size()));
        for (std::size_t n = 0; n < expected.controls.size(); ++n) {
            const Control& want = expected.controls[n];
            const QJsonObject control = controls.at(static_cast<qsizetype>(n)).toObject();
            // Names the index and the expected id in a failure, for example control 1 (the
            // Discovery button's id) of dialog 102.
            SCOPED_TRACE("control " + std::to_string(n) + " (" + std::to_string(want.id) + ")");
            EXPECT_EQ(control["id"].toInt(), want.id);
            EXPECT_EQ(control["kind"].toString().toStdString(), want.kind);
            EXPECT_EQ(control["text"].toString().toStdString(), want.text);
            EXPECT_EQ(Ints(control["rect"]),
                      (std::vector<int>{want.rect[0], want.rect[1], want.rect[2], want.rect[3]}));
            EXPECT_EQ(Strings(control["styles"]), want.styles);
            // Only a control with an icon carries this key; the others must read as 0.
            EXPECT_EQ(control["icon"].toInt(), want.icon);
        }
    }
}

// The main window has no OK or Cancel control and no default push button: Enter and Esc find
// nothing to press there.
TEST(DialogTemplates, TheMainWindowHasNoOkCancelOrDefaultButton) {
    // Each step of the lookup yields an empty object when its key is missing, so a data file
    // without this dialog ends at the ASSERT below.
    const QJsonObject dialog =
        Resources()["dialogs"].toObject()[QString::number(IDD_QUORLIN_DIALOG)].toObject();
    ASSERT_FALSE(dialog.isEmpty());
    for (const QJsonValue& value : dialog["controls"].toArray()) {
        const QJsonObject control = value.toObject();
        // 1 and 2 are the ids the other dialogs' OK, Close and Cancel buttons use, as the table
        // shows.
        EXPECT_NE(control["id"].toInt(), 1);  // IDOK
        EXPECT_NE(control["id"].toInt(), 2);  // IDCANCEL
        EXPECT_NE(control["kind"].toString(), "defpushbutton");
    }
}

TEST(DialogTemplates, TheSystemMenuStringAndTheIconTheyNameArePresent) {
    const QJsonObject resources = Resources();
    // String resources are keyed by their id in decimal, like the dialogs.
    EXPECT_EQ(resources["strings"].toObject()[QString::number(IDS_ABOUTBOX)].toString(),
              "&About Quorlin...");
    EXPECT_EQ(resources["strings"].toObject()[QString::number(IDS_PASSWORDS)].toString(),
              "&Passwords...");
    // The data maps the icon's id to a file name, which must itself be compiled in under the same
    // resource prefix as the data.
    const QString icon = resources["icons"].toObject()[QString::number(IDR_MAINFRAME)].toString();
    ASSERT_FALSE(icon.isEmpty());
    EXPECT_TRUE(QFile::exists(":/res/" + icon)) << icon.toStdString();
}

}  // namespace
