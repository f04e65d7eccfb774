/*
 * Keeps the server's user table and the roster rows built from it. StoreUserList fills the table;
 * FillFromUserTable builds the rows and records the own name and image. Once the own name is
 * known, AddUser, RemoveUser, ReplaceLevelSuffix, SetUserImage and MarkHolder edit single rows in
 * place, and each edit emits changed. Names are matched with SameUser throughout. Per-slot holder
 * records let a previous holder's icon be put back when a mark moves.
 */
#include "engine/chat/roster.h"

#include "protocol/core/gbk.h"
#include "protocol/core/msg.h"

#include <QtGlobal>
#include <algorithm>

namespace kestrel {

namespace {
// Holder slots in table order, with the image that marks each.
constexpr std::array<int, 2> kSlotImages = {kWhiteboardRightImage, kVoiceFloorImage};
} // namespace

Roster::Roster(QObject* parent) : QObject(parent) {}

// Returns the count given, not the count stored, so a result above kUserTableSize means lines were
// dropped.
std::size_t Roster::StoreUserList(const std::vector<std::string>& lines) {
    const std::size_t stored = std::min(lines.size(), kUserTableSize);
    for (std::size_t k = 0; k < stored; ++k)
        table_[k] = ParseUserListLine(lines[k]);
    return lines.size();
}

void Roster::FillFromUserTable(std::string_view ownFullName) {
    // An own name longer than one byte means the own entry was found; until then, every call
    // rebuilds the rows.
    if (ownName_.size() > 1)
        return;
    rows_.clear();
    const std::string own = BareName(ownFullName);
    for (const UserInfo& entry : table_) {
        if (entry.name.empty())
            break;
        rows_.push_back({entry.name, entry.image});
        const std::string_view stripped = StripLevelSuffix(entry.name);
        // The own entry is matched by its name without the level suffix; if several match, the
        // last one wins.
        if (stripped == own) {
            ownName_ = stripped;
            ownImage_ = entry.image;
        }
    }
    emit changed();
}

bool Roster::IsOwnName(std::string_view name) const {
    return SameUser(name, ownName_);
}

void Roster::AddUser(std::string_view fullName) {
    // The display name is what follows kHeaderNameOffset bytes; a shorter full name gives an empty
    // name.
    const std::string_view name =
        fullName.size() > kHeaderNameOffset ? fullName.substr(kHeaderNameOffset) : "";
    if (IsOwnName(name))
        return;
    rows_.push_back({std::string(name), FullNameImage(fullName)});
    emit changed();
}

RosterRow* Roster::FirstRow(std::string_view name) {
    const auto row = std::find_if(rows_.begin(), rows_.end(),
                                  [&](const RosterRow& r) { return SameUser(r.text, name); });
    return row == rows_.end() ? nullptr : &*row;
}

void Roster::RemoveUser(std::string_view name) {
    RosterRow* row = FirstRow(name);
    if (!row)
        return;
    // Turns the row pointer back into an index so the vector can erase it.
    rows_.erase(rows_.begin() + (row - rows_.data()));
    emit changed();
}

const UserInfo* Roster::FindUser(std::string_view name) const {
    const auto entry = std::find_if(table_.begin(), table_.end(),
                                    [&](const UserInfo& e) { return SameUser(e.name, name); });
    return entry == table_.end() ? nullptr : &*entry;
}

void Roster::ReplaceLevelSuffix(std::string_view name, std::string_view suffix) {
    RosterRow* row = FirstRow(name);
    const UserInfo* entry = FindUser(name);
    if (!row || !entry)
        return;
    row->text = std::string(StripLevelSuffix(name)) + std::string(suffix);
    row->image = entry->image;
    emit changed();
}

void Roster::SetUserImage(std::string_view name, int image) {
    RosterRow* row = FirstRow(name);
    if (!row)
        return;
    row->image = image;
    emit changed();
}

// One pass over the rows gives the new holder's rows the slot image and the previous holder's rows
// their remembered image. If the new holder is the previous one, the first branch wins, so the
// mark stays.
void Roster::MarkHolder(std::string_view name, HolderSlot slot, int restoreImage) {
    const auto index = static_cast<std::size_t>(slot);
    Holder& holder = holders_[index];
    for (RosterRow& row : rows_) {
        if (SameUser(row.text, name))
            row.image = kSlotImages[index];
        else if (!holder.name.empty() && SameUser(row.text, holder.name))
            row.image = holder.restoreImage;
    }
    holder.name = name;
    holder.restoreImage = restoreImage;
    emit changed();
}

std::string Roster::UserDetailsText(std::size_t row) const {
    if (row >= rows_.size())
        return {};
    // A name of one byte or less gives no hover text.
    const std::string_view name = StripLevelSuffix(rows_[row].text);
    if (name.size() <= 1)
        return {};
    const UserInfo* entry = FindUser(name);
    if (!entry)
        return {};
    // The sex line is one text, so that a translation at display covers its value too.
    const std::string sex = entry->sex == '1' ? Gbk(QT_TRANSLATE_NOOP("EngineText", "性别: 男"))
                            : entry->sex == '0'
                                ? Gbk(QT_TRANSLATE_NOOP("EngineText", "性别: 女"))
                                : Gbk(QT_TRANSLATE_NOOP("EngineText", "性别: 不清楚"));
    return Gbk(QT_TRANSLATE_NOOP("EngineText", "名称: ")) + std::string(name) + "\n" + sex + "\n" +
           Gbk(QT_TRANSLATE_NOOP("EngineText", "年龄: ")) + std::to_string(entry->age) + "\n" +
           Gbk(QT_TRANSLATE_NOOP("EngineText", "职务: ")) + entry->title + "\n" +
           Gbk(QT_TRANSLATE_NOOP("EngineText", "单位: ")) + entry->company + "\n" +
           Gbk(QT_TRANSLATE_NOOP("EngineText", "信箱: ")) + entry->mailbox;
}

} // namespace kestrel
