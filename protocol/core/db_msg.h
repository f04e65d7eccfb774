// CdbMsg, the record of the account channel: login, registration and profile requests and
// their replies, which also carry the room tables.
#pragma once

#include <cstdint>
#include <string>

namespace kestrel {

namespace account {
// Request codes, client to server.
inline constexpr int kLogin = 1;
inline constexpr int kRegister = 2;
inline constexpr int kStoreProfile = 3;
inline constexpr int kFetchProfile = 4;
inline constexpr int kEnd = 6;
// Reply codes, server to client.
inline constexpr int kLoginAccepted = 11;
inline constexpr int kRegistered = 12;
inline constexpr int kProfileStored = 13;
inline constexpr int kNameLoggedIn = 91;
inline constexpr int kNameTaken = 122;
inline constexpr int kProfileFollows = 142;
} // namespace account

struct CdbMsg {
    std::string roomNames;
    std::string roomOpen;
    std::string roomLevels;
    std::string roomLimits;
    std::string roomCounts;
    std::string roomPasswords;
    std::int32_t serverLimit = 0;
    std::string name;
    std::string password;
    std::string sex;
    std::string company; // work unit ("单位")
    std::string duty;    // position ("职务")
    std::string mailbox;
    std::int32_t age = 0;
    std::int32_t image = 0;
    std::int32_t grade = 0;
    std::int32_t code = 0;

    template <class Archive> void Serialize(Archive& ar) {
        ar.String(name);
        ar.String(password);
        ar.String(sex);
        ar.String(company);
        ar.String(duty);
        ar.I32(age);
        ar.I32(image);
        ar.I32(grade);
        ar.I32(code);
        ar.String(mailbox);
        ar.String(roomNames);
        ar.String(roomOpen);
        ar.String(roomLevels);
        ar.String(roomLimits);
        ar.String(roomCounts);
        ar.String(roomPasswords);
        ar.I32(serverLimit);
    }
};

} // namespace kestrel
