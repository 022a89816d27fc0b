/*
 * Reads every *.rc.json script under :/res once, in file-name order, into one process-wide set of
 * maps keyed by numeric id. A script that sets an id already read replaces the earlier entry. The
 * first lookup triggers the loading through All. After that, FindDialogTemplate, FindString and
 * FindIconPath only search the maps.
 */
#include "Resources.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <mutex>

namespace platform {

namespace {

struct Resources {
    std::map<unsigned, DialogTemplate> dialogs;
    std::map<unsigned, QString> strings;
    std::map<unsigned, QString> icons;
};

std::vector<std::string> StylesOf(const QJsonValue& value) {
    std::vector<std::string> styles;
    for (const QJsonValue& style : value.toArray())
        styles.push_back(style.toString().toStdString());
    return styles;
}

void ReadScript(const QString& path, Resources& into) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    // A file that fails to open is skipped. Text that does not parse as a JSON object gives an
    // empty object, so that file adds nothing.
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    const QJsonObject dialogs = root.value("dialogs").toObject();
    for (auto it = dialogs.begin(); it != dialogs.end(); ++it) {
        const QJsonObject d = it.value().toObject();
        DialogTemplate t;
        t.caption = d.value("caption").toString();
        const QJsonArray size = d.value("size").toArray();
        // Missing array entries read as undefined and become 0. The font size falls back to 8
        // points and a control's id to -1.
        t.cx = size.at(0).toInt();
        t.cy = size.at(1).toInt();
        const QJsonArray font = d.value("font").toArray();
        t.fontName = font.at(0).toString();
        t.fontPoints = font.at(1).toInt(8);
        for (const QJsonValue& c : d.value("controls").toArray()) {
            const QJsonObject o = c.toObject();
            ControlTemplate control;
            control.id = o.value("id").toInt(-1);
            control.kind = o.value("kind").toString().toStdString();
            control.text = o.value("text").toString();
            const QJsonArray rect = o.value("rect").toArray();
            control.x = rect.at(0).toInt();
            control.y = rect.at(1).toInt();
            control.cx = rect.at(2).toInt();
            control.cy = rect.at(3).toInt();
            control.styles = StylesOf(o.value("styles"));
            control.icon = o.value("icon").toInt();
            t.controls.push_back(std::move(control));
        }
        // A key that is not a number converts to id 0.
        into.dialogs[it.key().toUInt()] = std::move(t);
    }
    const QJsonObject strings = root.value("strings").toObject();
    for (auto it = strings.begin(); it != strings.end(); ++it)
        into.strings[it.key().toUInt()] = it.value().toString();
    const QJsonObject icons = root.value("icons").toObject();
    const QString folder = QFileInfo(path).path();
    for (auto it = icons.begin(); it != icons.end(); ++it)
        into.icons[it.key().toUInt()] = folder + "/" + it.value().toString();
}

std::optional<QString> Find(const std::map<unsigned, QString>& texts, unsigned id) {
    auto it = texts.find(id);
    // The caller gets a copy of the text.
    return it == texts.end() ? std::nullopt : std::optional<QString>(it->second);
}

const Resources& All() {
    static Resources resources;
    static std::once_flag once;
    // call_once makes concurrent first lookups wait for a single load. The maps are then only
    // read.
    std::call_once(once, [] {
        const QDir folder(":/res");
        // Name order makes the replacement of duplicate ids the same on every run.
        for (const QString& name : folder.entryList({"*.rc.json"}, QDir::Files, QDir::Name))
            ReadScript(folder.filePath(name), resources);
    });
    return resources;
}

}  // namespace

bool ControlTemplate::HasStyle(const char* style) const {
    // Styles match by exact, case-sensitive string comparison.
    return std::find(styles.begin(), styles.end(), style) != styles.end();
}

const DialogTemplate* FindDialogTemplate(unsigned id) {
    const auto& dialogs = All().dialogs;
    auto it = dialogs.find(id);
    // The returned pointer stays valid for the whole run, because the static maps are not changed
    // after loading.
    return it == dialogs.end() ? nullptr : &it->second;
}

std::optional<QString> FindString(unsigned id) {
    return Find(All().strings, id);
}

std::optional<QString> FindIconPath(unsigned id) {
    return Find(All().icons, id);
}

}  // namespace platform
