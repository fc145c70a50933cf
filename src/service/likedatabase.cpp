#include "likedatabase.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <map>
#include <memory>

using namespace Qt::StringLiterals;

namespace lumivale::service {
namespace {

const QString kErrorDomain = u"Database"_s;
enum ErrorCode { BadLocation = 1, Unreachable = 2, QueryFailed = 3, TooNew = 4 };

// Each step brings the schema from the version before it to its own.
struct Migration
{
    int version;
    QStringList statements;
};
const QList<Migration> &migrations()
{
    static const QList<Migration> steps{
        {1,
         {u"CREATE TABLE IF NOT EXISTS likes (wallpaper_id TEXT NOT NULL, device_id TEXT NOT NULL, "
          "PRIMARY KEY (wallpaper_id, device_id))"_s,
          u"CREATE INDEX IF NOT EXISTS likes_by_device ON likes (device_id)"_s}},
    };
    return steps;
}

std::atomic<quint64> nextSerial{1};

Error queryError(const QSqlError &sqlError)
{
    const bool lost = sqlError.type() == QSqlError::ConnectionError;
    return Error(kErrorDomain, lost ? Unreachable : QueryFailed, sqlError.text().trimmed());
}

} // namespace

Result<DatabaseLocation> DatabaseLocation::parse(const QString &text)
{
    DatabaseLocation location;
    const QUrl url(text);
    const QString scheme = url.scheme();
    if (scheme == u"postgres" || scheme == u"postgresql") {
        location.kind = Kind::PostgreSQL;
        location.host = url.host().isEmpty() ? u"localhost"_s : url.host();
        location.port = url.port(5432);
        location.user = url.userName();
        location.password = url.password();
        location.database = url.path().mid(1);
        if (!location.database.isEmpty())
            return location;
    } else if (scheme == u"sqlite" || scheme == u"file" || scheme.isEmpty()) {
        location.path = scheme.isEmpty() ? text : url.path();
        if (!location.path.isEmpty())
            return location;
    }
    return failure(kErrorDomain, BadLocation,
                   u"not a database address: \"%1\" (use sqlite:/path/file.sqlite or "
                   "postgres://user:password@host:port/database)"_s.arg(text));
}

struct LikeDatabase::Connection
{
    QString name;
    QSqlDatabase db;
    QSqlQuery like, unlike, likedBy, counts;

    ~Connection()
    {
        like = QSqlQuery();
        unlike = QSqlQuery();
        likedBy = QSqlQuery();
        counts = QSqlQuery();
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
    }
};

namespace {
// Connections of this thread, by database serial.
thread_local std::map<quint64, std::unique_ptr<LikeDatabase::Connection>> threadConnections;
} // namespace

LikeDatabase::LikeDatabase(DatabaseLocation location)
    : m_location(std::move(location))
    , m_serial(nextSerial++)
{}

LikeDatabase::~LikeDatabase()
{
    dropConnection();
}

void LikeDatabase::dropConnection()
{
    threadConnections.erase(m_serial);
}

Result<LikeDatabase::Connection *> LikeDatabase::connection()
{
    if (const auto found = threadConnections.find(m_serial); found != threadConnections.end())
        return found->second.get();

    auto connection = std::make_unique<Connection>();
    static std::atomic<quint64> connectionNumber{0};
    connection->name = u"lumivale-catalog-%1"_s.arg(connectionNumber++);
    const bool postgres = m_location.kind == DatabaseLocation::Kind::PostgreSQL;
    connection->db =
        QSqlDatabase::addDatabase(postgres ? u"QPSQL"_s : u"QSQLITE"_s, connection->name);
    if (postgres) {
        connection->db.setHostName(m_location.host);
        connection->db.setPort(m_location.port);
        connection->db.setUserName(m_location.user);
        connection->db.setPassword(m_location.password);
        connection->db.setDatabaseName(m_location.database);
        connection->db.setConnectOptions(
            u"connect_timeout=3;options=-cclient_min_messages=warning"_s);
    } else {
        connection->db.setDatabaseName(m_location.path);
        connection->db.setConnectOptions(u"QSQLITE_BUSY_TIMEOUT=10000"_s);
    }
    if (!connection->db.open())
        return failure(kErrorDomain, Unreachable,
                       u"cannot open the database: "_s + connection->db.lastError().text());
    if (!postgres) {
        // Readers never wait for the writer, and a like costs no fsync of its own.
        QSqlQuery pragma(connection->db);
        pragma.exec(u"PRAGMA journal_mode=WAL"_s);
        pragma.exec(u"PRAGMA synchronous=NORMAL"_s);
    }
    if (Result<> migrated = migrate(*connection); !migrated)
        return failure(migrated.error());

    connection->like = QSqlQuery(connection->db);
    connection->unlike = QSqlQuery(connection->db);
    connection->likedBy = QSqlQuery(connection->db);
    connection->counts = QSqlQuery(connection->db);
    const bool prepared =
        connection->like.prepare(u"INSERT INTO likes (wallpaper_id, device_id) VALUES (?, ?) "
                                 "ON CONFLICT DO NOTHING"_s) &&
        connection->unlike.prepare(
            u"DELETE FROM likes WHERE wallpaper_id = ? AND device_id = ?"_s) &&
        connection->likedBy.prepare(u"SELECT wallpaper_id FROM likes WHERE device_id = ?"_s) &&
        connection->counts.prepare(
            u"SELECT wallpaper_id, COUNT(*) FROM likes GROUP BY wallpaper_id"_s);
    if (!prepared)
        return failure(queryError(connection->db.lastError()));
    connection->likedBy.setForwardOnly(true);
    connection->counts.setForwardOnly(true);
    return threadConnections.emplace(m_serial, std::move(connection)).first->second.get();
}

Result<> LikeDatabase::migrate(Connection &connection)
{
    QSqlQuery query(connection.db);
    const auto fail = [&](const QSqlError &sqlError) {
        connection.db.rollback();
        return failure(queryError(sqlError));
    };
    if (!query.exec(u"CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)"_s) ||
        !query.exec(u"SELECT MAX(version) FROM schema_version"_s) || !query.next())
        return fail(query.lastError());
    const int current = query.value(0).toInt();
    query.finish();
    if (current > kSchemaVersion)
        return failure(
            kErrorDomain, TooNew,
            u"the database has schema version %1, newer than this service's %2"_s.arg(current).arg(
                kSchemaVersion));
    for (const Migration &step : migrations()) {
        if (step.version <= current)
            continue;
        if (!connection.db.transaction())
            return fail(connection.db.lastError());
        for (const QString &statement : step.statements)
            if (!query.exec(statement))
                return fail(query.lastError());
        query.prepare(u"INSERT INTO schema_version (version) VALUES (?)"_s);
        query.addBindValue(step.version);
        if (!query.exec())
            return fail(query.lastError());
        if (!connection.db.commit())
            return fail(connection.db.lastError());
    }
    return {};
}

template<typename Work>
std::invoke_result_t<Work, LikeDatabase::Connection &> LikeDatabase::withConnection(Work work)
{
    // A connection that worked before may have died with its server (a
    // restart, a fail-over): one fresh try tells that apart from an outage.
    const bool reused = threadConnections.count(m_serial) > 0;
    Result<Connection *> db = connection();
    if (!db)
        return failure(db.error());
    auto result = work(**db);
    if (result)
        return result;
    dropConnection();
    if (!reused)
        return result;
    db = connection();
    if (!db)
        return failure(db.error());
    result = work(**db);
    if (!result)
        dropConnection();
    return result;
}

Result<> LikeDatabase::ping()
{
    return withConnection([](Connection &db) -> Result<> {
        QSqlQuery query(db.db);
        if (query.exec(u"SELECT 1"_s) && query.next())
            return {};
        return failure(queryError(query.lastError()));
    });
}

Result<bool> LikeDatabase::setLiked(const QString &wallpaperID, const QString &deviceID, bool liked)
{
    return withConnection([&](Connection &db) -> Result<bool> {
        QSqlQuery &query = liked ? db.like : db.unlike;
        query.bindValue(0, wallpaperID);
        query.bindValue(1, deviceID);
        if (!query.exec())
            return failure(queryError(query.lastError()));
        const bool changed = query.numRowsAffected() > 0;
        query.finish();
        return changed;
    });
}

Result<QHash<QString, qint64>> LikeDatabase::likeCounts()
{
    return withConnection([](Connection &db) -> Result<QHash<QString, qint64>> {
        QSqlQuery &query = db.counts;
        if (!query.exec())
            return failure(queryError(query.lastError()));
        QHash<QString, qint64> counts;
        while (query.next())
            counts.insert(query.value(0).toString(), query.value(1).toLongLong());
        query.finish();
        return counts;
    });
}

Result<QSet<QString>> LikeDatabase::likedBy(const QString &deviceID)
{
    return withConnection([&](Connection &db) -> Result<QSet<QString>> {
        QSqlQuery &query = db.likedBy;
        query.bindValue(0, deviceID);
        if (!query.exec())
            return failure(queryError(query.lastError()));
        QSet<QString> ids;
        while (query.next())
            ids.insert(query.value(0).toString());
        query.finish();
        return ids;
    });
}

} // namespace lumivale::service
