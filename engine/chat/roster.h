// The users present in the room: the user table as the server described them, the roster rows a
// view draws (name with level suffix, icon) and the two holder marks (whiteboard right, voice
// floor).
#pragma once

#include "protocol/chat/user_info.h"

#include <QObject>
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel {

inline constexpr std::size_t kUserTableSize = 250;
// Images 0-15 are the user icons; 16 marks the voice floor, 17 the whiteboard right.
inline constexpr int kRosterImageCount = 18;
inline constexpr int kVoiceFloorImage = 16;
inline constexpr int kWhiteboardRightImage = 17;

struct RosterRow {
    std::string text; // display name, possibly with a level suffix
    int image = -1;   // as received; only 0-17 have an icon
    bool enabled = true;
    bool HasIcon() const { return image >= 0 && image < kRosterImageCount; }
};

enum class HolderSlot {
    WhiteboardRight, // A: image 17
    VoiceFloor,      // B: image 16
};

class Roster : public QObject {
    Q_OBJECT
public:
    explicit Roster(QObject* parent = nullptr);

    // Stores user-list lines as table entries 0, 1, ... (lines past the table's end are
    // ignored); entries beyond the list keep their contents. Returns how many lines were given.
    std::size_t StoreUserList(const std::vector<std::string>& lines);
    // Rebuilds the rows from the table, up to the first entry without a name, and finds the own
    // entry there. Only the first list of a visit does this: once the own entry is known, the
    // rows change only through the operations below.
    void FillFromUserTable(std::string_view ownFullName);

    // Whether a display name is the own entry's (level suffixes ignored).
    bool IsOwnName(std::string_view name) const;
    // A row for someone who entered: the display name after the first seven bytes of the full
    // name, the icon from its first two. Nothing for the own user.
    void AddUser(std::string_view fullName);
    // Deletes the first row of that user.
    void RemoveUser(std::string_view name);
    // The first row of that user becomes name + suffix with the image of the user's table
    // entry; nothing changes when the user has no row or no entry.
    void ReplaceLevelSuffix(std::string_view name, std::string_view suffix);
    void SetUserImage(std::string_view name, int image);
    // Gives every row of `name` the slot's image and the previous holder's rows back the image
    // remembered with that holder; `restoreImage` is remembered for the new holder.
    void MarkHolder(std::string_view name, HolderSlot slot, int restoreImage);
    // The hover text of a row: name, sex, age, position, company and mail of the user's table
    // entry; empty when there is no entry.
    std::string UserDetailsText(std::size_t row) const;

    // The first table entry of that user, or null.
    const UserInfo* FindUser(std::string_view name) const;

    const std::vector<RosterRow>& Rows() const { return rows_; }
    const std::array<UserInfo, kUserTableSize>& UserTable() const { return table_; }
    const std::string& OwnDisplayName() const { return ownName_; }
    int OwnImage() const { return ownImage_; }

signals:
    void changed();

private:
    struct Holder {
        std::string name;
        int restoreImage = -1;
    };

    RosterRow* FirstRow(std::string_view name);

    std::array<UserInfo, kUserTableSize> table_;
    std::string ownName_;
    int ownImage_ = -1;
    std::vector<RosterRow> rows_;
    std::array<Holder, 2> holders_;
};

} // namespace kestrel
