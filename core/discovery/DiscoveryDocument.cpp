#include "DiscoveryDocument.h"

#include <tinyxml.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "BoundedXml.h"
#include "DeviceRecord.h"
#include "DiscoveryDocumentFile.h"

// The tree, and the text TinyXML printed for each of its Nodes so far. A pass rewrites the file
// after every append; printing only the new Node and writing the kept text of the others gives
// the bytes SaveFile would write (the document prints each child and a line break, the root its
// children each after a line break, then a line break and its end tag) at a fraction of the
// cost. Only a tree made by Reset is printed this way; a loaded one is saved by SaveFile.
//
// Each Node's text is shared, never changed once printed, so that a save can hold on to the texts
// it writes after the lock is released while later appends add more.
struct DiscoveryDocument::Tree {
    TiXmlDocument xml;
    bool printedByNode = false;
    std::vector<std::shared_ptr<const std::string>> printedNodes;  // "\n" + each Node, in order
    const TiXmlNode* lastPrinted = nullptr;  // the last root child in printedNodes
};

// The document's text as it stood after one append, taken under the lock and written after it.
struct DiscoveryDocument::Snapshot {
    uint64_t number = 0;  // later appends take higher numbers
    std::vector<std::shared_ptr<const std::string>> texts;
    std::vector<std::string_view> pieces;  // the file's content, in order, over `texts`
};

namespace {

constexpr const char* kRootName = "TREE";

// A saved file is read back only within these limits, and is broken beyond them. A pass stores at
// most 250 Nodes of 8 elements and 23 attributes (some 150 KB), three levels down. Within them
// TinyXML parses any text in about 50 ms (bench/bench_xml_loads).
constexpr quorlin::XmlLimits kFileLimits{
    .maxBytes = 1 << 20, .maxDepth = 64, .maxAttributes = 64, .maxItems = 32768};
constexpr const char* kNodeName = "Node";

TiXmlElement* FindRoot(TiXmlDocument& xml) {
    return TiXmlHandle(&xml).FirstChild(kRootName).ToElement();
}

// Appends a new element named `name` to `parent`; nullptr when it cannot be made.
TiXmlElement* AppendElement(TiXmlNode& parent, const char* name) {
    auto* element = new (std::nothrow) TiXmlElement(name);
    if (element == nullptr)
        return nullptr;
    parent.LinkEndChild(element);
    return element;
}

void SetText(TiXmlElement& element, const char* name, std::string_view text) {
    element.SetAttribute(name, std::string(text));
}

bool AppendInterface(TiXmlElement& node, const char* name, const NetInterface& net) {
    TiXmlElement* element = AppendElement(node, name);
    if (element == nullptr)
        return false;
    SetText(*element, "IP", FieldText(net.IP));
    SetText(*element, "Mask", FieldText(net.Mask));
    SetText(*element, "GW", FieldText(net.GW));
    SetText(*element, "DNS1", FieldText(net.DNS1));
    SetText(*element, "DNS2", FieldText(net.DNS2));
    SetText(*element, "MAC", MacText(net.MAC));
    return true;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The MAC text read back: six hex numbers of one or two digits separated by colons. Reading stops
// at the first missing or malformed number or colon; octets not read stay as they are (zero).
void ParseMac(std::string_view text, uint8_t (&mac)[6]) {
    std::size_t at = 0;
    for (int octet = 0; octet < 6; ++octet) {
        if (octet > 0) {
            if (at >= text.size() || text[at] != ':')
                return;
            ++at;
        }
        int value = 0;
        int digits = 0;
        while (digits < 2 && at < text.size() && HexDigit(text[at]) >= 0) {
            value = value * 16 + HexDigit(text[at]);
            ++at;
            ++digits;
        }
        if (digits == 0)
            return;
        mac[octet] = static_cast<uint8_t>(value);
    }
}

// A port read back: the run of decimal digits the value begins with. The writer only ever puts
// 0..65535 there, with no sign or blank, so anything else is a value that was not written as a
// port: no leading digit (" 5", "-1", "x") gives 0, and so does a number above 65535 ("70000"),
// rather than a different port made by cutting it to 16 bits.
uint16_t ParsePort(std::string_view text) {
    uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            break;
        value = value * 10 + static_cast<uint32_t>(c - '0');
        if (value > 65535)
            return 0;
    }
    return static_cast<uint16_t>(value);
}

// Fills fields from an element's attributes by position, whatever their names, until the element
// or the fields run out. `fill(position, value)` stores one.
template <typename Fill>
void ForEachAttribute(const TiXmlElement& node, const char* name, int fieldCount, Fill fill) {
    const TiXmlElement* element = node.FirstChildElement(name);
    if (element == nullptr)
        return;
    const TiXmlAttribute* attribute = element->FirstAttribute();
    for (int position = 0; position < fieldCount && attribute != nullptr; ++position) {
        fill(position, std::string_view(attribute->Value()));
        attribute = attribute->Next();
    }
}

void ReloadInterface(const TiXmlElement& node, const char* name, NetInterface& net) {
    char(*const addresses[])[16] = {&net.IP, &net.Mask, &net.GW, &net.DNS1, &net.DNS2};
    ForEachAttribute(node, name, 6, [&](int position, std::string_view value) {
        if (position < 5) {
            SetFieldText(*addresses[position], value);
        } else {
            ParseMac(value, net.MAC);
        }
    });
}

void ReloadNode(const TiXmlElement& node, DiscoveredDevice& record) {
    std::memset(&record, 0, sizeof record);
    ReloadInterface(node, "Eth0", record.Eth0);
    ReloadInterface(node, "Wifi", record.Wifi);
    ReloadInterface(node, "G3", record.G3);
    uint16_t* const ports[] = {&record.Port.Private, &record.Port.Http, &record.Port.Rtsp};
    ForEachAttribute(node, "Port", 3, [&](int position, std::string_view value) {
        *ports[position] = ParsePort(value);
    });
    ForEachAttribute(node, "SN", 1,
                     [&](int, std::string_view value) { SetFieldText(record.SN, value); });
    ForEachAttribute(node, "User", 2, [&](int position, std::string_view value) {
        if (position == 0) {
            SetFieldText(record.User.U, value);
        } else {
            SetFieldText(record.User.P, value);
        }
    });
    ForEachAttribute(node, "Model", 1,
                     [&](int, std::string_view value) { SetFieldText(record.Model, value); });
}

// What `print` writes into a stream, appended to `text`; false when it could not be had.
template <typename Print>
bool PrintInto(std::string& text, Print print) {
    char* buffer = nullptr;
    std::size_t size = 0;
    FILE* stream = ::open_memstream(&buffer, &size);
    if (stream == nullptr)
        return false;
    bool printed = print(stream);
    printed = std::fclose(stream) == 0 && printed;
    if (printed && buffer != nullptr)
        text.append(buffer, size);
    std::free(buffer);
    return printed;
}

// What TinyXML prints for `node` at `depth`.
bool PrintNode(const TiXmlNode& node, int depth, std::string& text) {
    return PrintInto(text, [&](FILE* stream) {
        node.Print(stream, depth);
        return true;
    });
}

// The whole document as SaveFile writes it to a file.
bool PrintDocument(const TiXmlDocument& xml, std::string& text) {
    return PrintInto(text, [&](FILE* stream) { return xml.SaveFile(stream); });
}

}  // namespace

DiscoveryDocument::DiscoveryDocument(std::string fileName) : m_fileName(std::move(fileName)) {}

DiscoveryDocument::~DiscoveryDocument() = default;

void DiscoveryDocument::Reset() {
    std::lock_guard lock(m_mutex);
    if (m_tree) {
        m_tree->xml.Clear();
        m_tree.reset();
    }
    m_tree.reset(new (std::nothrow) Tree);
    if (!m_tree)
        return;
    m_tree->printedByNode = true;
    if (AppendElement(m_tree->xml, kRootName) == nullptr) {
        m_tree->xml.Clear();
        m_tree.reset();
    }
}

void DiscoveryDocument::Append(const DiscoveredDevice& device) {
    Snapshot snapshot;
    if (AppendLocked(device, snapshot))
        Save(snapshot);
}

bool DiscoveryDocument::AppendLocked(const DiscoveredDevice& device, Snapshot& snapshot) {
    std::lock_guard lock(m_mutex);
    if (!m_tree)
        return false;
    TiXmlElement* root = FindRoot(m_tree->xml);
    if (root == nullptr)
        return false;

    // A Node left partial by an element that could not be made stays in the tree, unsaved.
    TiXmlElement* node = AppendElement(*root, kNodeName);
    if (node == nullptr)
        return false;
    if (!AppendInterface(*node, "Eth0", device.Eth0))
        return false;
    if (!AppendInterface(*node, "Wifi", device.Wifi))
        return false;
    if (!AppendInterface(*node, "G3", device.G3))
        return false;

    TiXmlElement* port = AppendElement(*node, "Port");
    if (port == nullptr)
        return false;
    port->SetAttribute("Private", device.Port.Private);
    port->SetAttribute("Http", device.Port.Http);
    port->SetAttribute("Rtsp", device.Port.Rtsp);

    TiXmlElement* serial = AppendElement(*node, "SN");
    if (serial == nullptr)
        return false;
    SetText(*serial, "A", FieldText(device.SN));

    TiXmlElement* user = AppendElement(*node, "User");
    if (user == nullptr)
        return false;
    SetText(*user, "U", FieldText(device.User.U));
    SetText(*user, "P", FieldText(device.User.P));

    TiXmlElement* model = AppendElement(*node, "Model");
    if (model == nullptr)
        return false;
    SetText(*model, "A", FieldText(device.Model));

    return TakeSnapshot(snapshot);
}

bool DiscoveryDocument::Reload(std::string_view key, DiscoveredDevice& record) const {
    // The key as the list's 128-byte text buffer holds it.
    key = key.substr(0, key.find('\0'));
    key = key.substr(0, kKeyBufferSize - 1);

    std::lock_guard lock(m_mutex);
    if (!m_tree)
        return false;
    const TiXmlElement* root = FindRoot(m_tree->xml);
    if (root == nullptr)
        return false;
    for (const TiXmlElement* node = root->FirstChildElement(); node != nullptr;
         node = node->NextSiblingElement()) {
        const TiXmlElement* serial = node->FirstChildElement("SN");
        if (serial == nullptr || serial->FirstAttribute() == nullptr)
            continue;
        if (serial->FirstAttribute()->ValueStr() != key)
            continue;
        ReloadNode(*node, record);
        return true;
    }
    return false;
}

std::vector<DiscoveredDevice> DiscoveryDocument::Devices() const {
    std::vector<DiscoveredDevice> devices;
    std::lock_guard lock(m_mutex);
    const TiXmlElement* root = m_tree ? FindRoot(m_tree->xml) : nullptr;
    if (root == nullptr)
        return devices;
    for (const TiXmlElement* node = root->FirstChildElement(); node != nullptr;
         node = node->NextSiblingElement()) {
        ReloadNode(*node, devices.emplace_back());
    }
    return devices;
}

void DiscoveryDocument::Delete() {
    std::lock_guard lock(m_mutex);
    if (!m_tree)
        return;
    m_tree->xml.Clear();
    m_tree.reset();
}

bool DiscoveryDocument::SyncFile() const {
    std::lock_guard saving(m_saveMutex);
    return SyncFileAndFolder(m_fileName);
}

bool DiscoveryDocument::Exists() const {
    std::lock_guard lock(m_mutex);
    return m_tree != nullptr;
}

bool DiscoveryDocument::LoadFrom(const std::string& path) {
    std::string text;
    std::string problem;
    if (!quorlin::ReadBoundedXmlText(path.c_str(), kFileLimits, text, problem))
        return false;
    auto loaded = std::unique_ptr<Tree>(new (std::nothrow) Tree);
    if (!loaded)
        return false;
    loaded->xml.Parse(text.c_str());
    if (loaded->xml.Error())
        return false;
    std::lock_guard lock(m_mutex);
    m_tree = std::move(loaded);
    return true;
}

// Prints the Nodes appended since the last save into the kept texts. False when the tree is not
// one this can print (then SaveFile's own printing is used).
bool DiscoveryDocument::PrintNewNodes(Tree& tree) {
    if (!tree.printedByNode)
        return false;
    const TiXmlElement* root = tree.xml.FirstChildElement();
    if (root == nullptr || root != tree.xml.FirstChild() || root != tree.xml.LastChild() ||
        root->ValueStr() != kRootName || root->FirstAttribute() != nullptr)
        return false;
    const TiXmlNode* next =
        tree.lastPrinted != nullptr ? tree.lastPrinted->NextSibling() : root->FirstChild();
    for (; next != nullptr; next = next->NextSibling()) {
        if (next->ToText() != nullptr)
            return false;
        auto text = std::make_shared<std::string>("\n");
        if (!PrintNode(*next, 1, *text))
            return false;
        tree.printedNodes.push_back(std::move(text));
        tree.lastPrinted = next;
    }
    return true;
}

// Under the lock, only what the save will write is gathered: the kept texts of the Nodes and the
// root's two tags around them, with no copy of the whole; a tree that cannot be printed by Node is
// printed whole by SaveFile into a text of its own. False when nothing could be printed.
bool DiscoveryDocument::TakeSnapshot(Snapshot& snapshot) {
    Tree& tree = *m_tree;
    snapshot.number = ++m_lastSnapshot;
    if (PrintNewNodes(tree)) {
        snapshot.texts = tree.printedNodes;
        if (snapshot.texts.empty()) {
            snapshot.pieces.emplace_back("<TREE />\n");
            return true;
        }
        snapshot.pieces.reserve(snapshot.texts.size() + 2);
        snapshot.pieces.emplace_back("<TREE>");
        for (const auto& text : snapshot.texts)
            snapshot.pieces.emplace_back(*text);
        snapshot.pieces.emplace_back("\n</TREE>\n");
        return true;
    }
    auto printed = std::make_shared<std::string>();
    if (!PrintDocument(tree.xml, *printed))
        return false;
    snapshot.texts.push_back(printed);
    snapshot.pieces.emplace_back(*printed);
    return true;
}

// The write, the rename and their waits on the disk happen outside the document's lock, so a
// reload on the GUI thread never waits for them. Saves of one document take turns, and a save
// whose snapshot is older than one already written is skipped: each save is the whole document,
// so the file never goes back to an earlier state of it.
void DiscoveryDocument::Save(const Snapshot& snapshot) const {
    std::lock_guard saving(m_saveMutex);
    if (snapshot.number <= m_lastSaved)
        return;
    m_lastSaved = snapshot.number;
    ReplaceFileWhole(m_fileName, snapshot.pieces);
}
