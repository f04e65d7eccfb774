// The embedded default store: "kestrel.sqlite" in a server's data folder, both created on first
// use. Nothing to set up, and one server's alone.
#pragma once

#include "server/store/sql_store.h"

#include <filesystem>

namespace kestrel::server {

class SqliteStore final : public SqlStore {
public:
    explicit SqliteStore(const std::filesystem::path& dataDir)
        : SqlStore(SqliteLocationIn(dataDir), kEmbeddedServerName) {}
};

} // namespace kestrel::server
