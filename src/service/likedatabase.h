#pragma once

#include "platform/error.h"

#include <QHash>
#include <QSet>
#include <QSqlError>
#include <QString>
#include <QUrl>
#include <atomic>
#include <optional>
#include <type_traits>

namespace lumivale::service {

// Where the likes are kept, written as a URL: "sqlite:/path/to/likes.sqlite"
// (or a plain path) for the embedded default, or
// "postgres://user:password@host:port/database" for a server that several
// copies of the service share.
struct DatabaseLocation
{
    enum class Kind { SQLite, PostgreSQL };
    Kind kind = Kind::SQLite;
    QString path; // SQLite: the file
    QString host, user, password, database;
    int port = 5432;

    static Result<DatabaseLocation> parse(const QString &text);
};

// The likes: one row per device and wallpaper it likes, through Qt SQL with
// one code path for SQLite and PostgreSQL. The service keeps nothing of its
// own, so several copies may share one PostgreSQL database.
//
// Safe from any thread: each thread gets its own connection, opened on first
// use and again after a failure, so a database that went away is found again
// when it comes back. Opening a connection creates the schema or migrates it
// to the current version (table "schema_version"). Every call that cannot
// reach the database fails with domain "Database" and its driver's message;
// nothing is kept half done.
class LikeDatabase
{
public:
    explicit LikeDatabase(DatabaseLocation location);
    ~LikeDatabase();
    LikeDatabase(const LikeDatabase &) = delete;
    LikeDatabase &operator=(const LikeDatabase &) = delete;

    // Succeeds when the database answers a trivial query.
    Result<> ping();

    // Records that `deviceID` likes (or no longer likes) `wallpaperID`.
    // Idempotent: liking twice counts once. Gives whether anything changed.
    Result<bool> setLiked(const QString &wallpaperID, const QString &deviceID, bool liked);

    // Likes per wallpaper ID (wallpapers nobody likes are absent).
    Result<QHash<QString, qint64>> likeCounts();

    // The wallpapers `deviceID` likes.
    Result<QSet<QString>> likedBy(const QString &deviceID);

    // The schema version this build creates and reads.
    static constexpr int kSchemaVersion = 1;

    struct Connection; // one thread's, private to the implementation

private:
    Result<Connection *> connection();
    void dropConnection();
    // `work` on this thread's connection, tried once more on a fresh
    // connection when a reused one fails.
    template<typename Work> std::invoke_result_t<Work, Connection &> withConnection(Work work);
    Result<> migrate(Connection &connection);

    DatabaseLocation m_location;
    const quint64 m_serial;
};

} // namespace lumivale::service
