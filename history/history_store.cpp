/*
 * Keeps the ping passes in an SQLite file. Open prepares the file, brings its schema up to date,
 * compiles the statements and trims old data; OpenReadOnly only looks at a file that is already
 * there and changes no schema. append writes the pass, its setup and the row sums in one
 * transaction, so they are kept or dropped together. File work runs under an ActingAs object for
 * the folder's owner, which has to outlive the connection work it covers. Failures come back as
 * StoreError values.
 */
#include "history/history_store.h"

#include "history/sqlite_statement.h"
#include "history/store_file.h"
#include "history/store_schema.h"
#include "pingtest/pass_outcome.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace history {

// The layers' words and states are stored as numbers; these pin the numbers the files hold.
static_assert(int(diagnosis::Layer::Target) == 8 && int(diagnosis::Layer::Web) == 9 &&
              int(diagnosis::Layer::Portal) == 10 && int(diagnosis::Layer::Mtu) == 11 && diagnosis::LayerCount == 12);
// packLayers gives each state two bits, so 0 to 3 uses them up and a fifth state would not fit.
static_assert(int(diagnosis::State::Ok) == 0 && int(diagnosis::State::Degraded) == 1 &&
              int(diagnosis::State::Failed) == 2 && int(diagnosis::State::NotApplicable) == 3);

// Open compiles these once and append reuses them. The last* fields remember the setup of the
// latest committed pass, which saves a look-up while adapter and targets stay the same; a
// `lastSetup` of -1 means nothing is remembered.
struct HistoryStore::Statements {
    Statement begin, commit, rollback;
    Statement findSetup, addSetup, addPass, addToBucket;
    std::string lastAdapter, lastTargets;
    std::int64_t lastSetup = -1;
};

namespace {

// How long SQLite retries while another connection holds a lock before a step fails as busy.
constexpr int kBusyTimeoutMs = 2000;

// Names the columns in the very order in which insertPass binds them: six fixed ones, then state
// and time for each cell, row by row. Cell (1,1) takes parameters 7 and 8, and (1,2) takes 9 and
// 10. Both loops must change together.
std::string insertPassSql()
{
    std::string names = "start_ms, end_ms, kind, setup, layers, verdict";
    std::string values = "?, ?, ?, ?, ?, ?";
    for (int row = 1; row <= GridRows; ++row)
        for (int column = 1; column <= GridColumns; ++column) {
            names += ", " + StateColumn(row, column) + ", " + RttColumn(row, column);
            values += ", ?, ?";
        }
    return "INSERT INTO passes(" + names + ") VALUES(" + values + ")";
}

// Two bits per layer, in the layers' order.
std::int64_t packLayers(const LayerStates& layers)
{
    std::int64_t packed = 0;
    // Runs from the last layer down, so layer i ends up in bits 2i and 2i+1. With layer 0 degraded
    // (1), layer 1 failed (2) and the rest ok, the result is 2 * 4 + 1 = 9. Twelve layers take 24
    // bits.
    for (int i = diagnosis::LayerCount - 1; i >= 0; --i)
        packed = packed * 4 + int(layers[std::size_t(i)]);
    return packed;
}

// The 24 targets in one text, a line each; a line break inside a target cannot be typed.
std::string joinTargets(const std::vector<CellRecord>& cells)
{
    // Cells are placed by row and column and not by their order in the vector, so the same targets
    // give the same text, which the setup look-up compares as a whole. A missing cell leaves its
    // line empty.
    std::string joined;
    for (int i = 0; i < CellCount; ++i) {
        if (i)
            joined += '\n';
        for (const CellRecord& cell : cells)
            if ((cell.row - 1) * GridColumns + cell.column - 1 == i)
                for (char c : cell.target)
                    joined += c == '\n' ? ' ' : c;
    }
    return joined;
}

// The five-minute sums take each pass's row as it is written.
constexpr const char* kAddToBucketSql =
    "INSERT INTO row_buckets(bucket, row, replied, failed, rtt_sum, rtt_count, rtt_max) VALUES(?, ?, ?, ?, ?, ?, ?)"
    " ON CONFLICT(bucket, row) DO UPDATE SET replied = replied + excluded.replied,"
    " failed = failed + excluded.failed, rtt_sum = rtt_sum + excluded.rtt_sum,"
    " rtt_count = rtt_count + excluded.rtt_count,"
    " rtt_max = iif(rtt_max IS NULL OR excluded.rtt_max > rtt_max, excluded.rtt_max, rtt_max)";

// `timed` counts the replies that carry a time and can be lower than `replied`; it is the count
// that belongs to `rttSum`. `rttMax` stays empty without a timed reply.
struct RowSums {
    std::int64_t replied = 0, failed = 0, timed = 0;
    double rttSum = 0;
    std::optional<double> rttMax;
};

RowSums rowSums(const std::vector<CellRecord>& cells, int row)
{
    RowSums sums;
    for (const CellRecord& cell : cells) {
        if (cell.row != row)
            continue;
        // The comparison adds 0 or 1. Cells that neither replied nor failed count nowhere.
        sums.failed += cell.state == CellState::Failed;
        if (cell.state != CellState::Replied)
            continue;
        ++sums.replied;
        if (cell.rttMs) {
            ++sums.timed;
            sums.rttSum += *cell.rttMs;
            // The first time is compared with itself, so the maximum starts from a measured value
            // and not from 0.
            sums.rttMax = std::max(sums.rttMax.value_or(*cell.rttMs), *cell.rttMs);
        }
    }
    return sums;
}

// Gives nullptr for a grid position without a cell. The pointer refers into `cells` and lasts only
// as long as that vector is unchanged.
const CellRecord* cellAt(const std::vector<CellRecord>& cells, int row, int column)
{
    for (const CellRecord& cell : cells)
        if (cell.row == row && cell.column == column)
            return &cell;
    return nullptr;
}

// sqlite3_close_v2 also accepts a connection that still has statements: it then closes when the
// last of them is finalized.
struct CloseDb {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using OwnedDb = std::unique_ptr<sqlite3, CloseDb>;

StoreError configure(sqlite3* db)
{
    // Set first, so that the journal switch and the schema change below also wait for a lock.
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    Statement mode(db, "PRAGMA journal_mode=WAL");
    if (!mode.valid() || mode.step() != SQLITE_ROW)
        return SqliteError(StoreErrc::CannotOpenStore, db);
    // Copied before the reset, which ends the life of the column's text.
    std::string journal = mode.text(0);
    mode.reset(); // a statement still running would keep the schema's transaction from committing
    if (journal != "wal")
        return {StoreErrc::NoWriteAheadLog, {}, 0, std::move(journal)};
    // With the log, NORMAL loses no committed pass when the program dies, only at a power cut.
    if (std::string error = Execute(db, "PRAGMA synchronous=NORMAL"); !error.empty())
        return {StoreErrc::CannotConfigure, {}, 0, std::move(error)};
    return MigrateSchema(db);
}

// The setup's id, added when new; -1 on an error.
std::int64_t findOrAddSetup(Statement& find, Statement& add, sqlite3* db, const std::string& adapter,
                            const std::string& targets)
{
    // SQLite refuses to bind to a statement that has been stepped and not reset, so the reset
    // comes first.
    find.reset();
    find.bind(1, adapter);
    find.bind(2, targets);
    std::int64_t id = -1;
    if (find.step() == SQLITE_ROW) {
        id = find.integer(0);
    } else {
        add.reset();
        add.bind(1, adapter);
        add.bind(2, targets);
        // The row id is read straight after the insert, since any later insert on this connection
        // would replace it.
        if (add.step() == SQLITE_DONE)
            id = sqlite3_last_insert_rowid(db);
        add.reset();
    }
    // Ends the read once the id has been copied, so the query does not stay open.
    find.reset();
    return id;
}

bool insertPass(Statement& add, const PassRecord& pass, std::int64_t setup)
{
    add.reset();
    add.bind(1, pass.startMs);
    add.bind(2, pass.endMs);
    add.bind(3, std::int64_t(pass.kind));
    add.bind(4, setup);
    add.bind(5, packLayers(pass.layers));
    // A pass without a verdict stores NULL, which stays distinct from layer number 0.
    pass.verdict ? add.bind(6, std::int64_t(*pass.verdict)) : add.bindNull(6);
    int index = 7;
    for (int row = 1; row <= GridRows; ++row)
        for (int column = 1; column <= GridColumns; ++column) {
            const CellRecord* cell = cellAt(pass.cells, row, column);
            // A position without a cell is stored as Waiting with a NULL time. It must still be
            // bound: a reset keeps old bindings, so skipping it would write the previous pass's
            // value again.
            add.bind(index++, std::int64_t(cell ? cell->state : CellState::Waiting));
            add.bind(index++, cell ? cell->rttMs : std::nullopt);
        }
    const bool done = add.step() == SQLITE_DONE;
    add.reset();
    return done;
}

bool addRowSums(Statement& add, const PassRecord& pass)
{
    for (int row = 1; row <= GridRows; ++row) {
        const RowSums sums = rowSums(pass.cells, row);
        // A row with nothing replied or failed adds nothing, so no bucket of zeros is made for it.
        if (sums.replied + sums.failed == 0)
            continue;
        add.reset();
        // Integer division numbers the bucket: with five minutes as 300000 ms, a pass that starts
        // at 900001 ms falls into bucket 3.
        add.bind(1, pass.startMs / RollupMs);
        add.bind(2, std::int64_t(row));
        add.bind(3, sums.replied);
        add.bind(4, sums.failed);
        add.bind(5, std::optional(sums.rttSum));
        add.bind(6, sums.timed);
        // Empty becomes NULL. A comparison with NULL is not true, so the iif in the statement then
        // keeps the maximum that the bucket already has.
        add.bind(7, sums.rttMax);
        const bool done = add.step() == SQLITE_DONE;
        add.reset();
        // Rows already added stay in the open transaction; append rolls them back when this
        // returns false.
        if (!done)
            return false;
    }
    return true;
}

// An opened store or the reason there is none: `db` is null when `error` is set. `owner` is passed
// on so that the store can act as the same owner in later calls.
struct Connection {
    OwnedDb db;
    StoreError error;
    bool damaged = false; // not a database, or a damaged one
    std::optional<platform::FolderOwner> owner = std::nullopt;
};

// SQLite's connection to the file, opened while the thread acts as the folder's owner (`as`).
Connection openFile(const std::string& path, const platform::ActingAs& as,
                    const std::optional<platform::FolderOwner>& owner, int flags)
{
    // If the change of user failed, the file is not touched at all.
    if (as.error())
        return {nullptr, {StoreErrc::CannotActAsOwner, path, as.error()}};
    sqlite3* raw = nullptr;
    // The flags hold no CREATE, so the file must already exist. NOFOLLOW refuses a path with a
    // symbolic link. NOMUTEX leaves out the connection's own lock, so two threads must not use one
    // connection at the same time.
    const int rc = sqlite3_open_v2(path.c_str(), &raw, flags | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX, nullptr);
    // SQLite usually hands out a handle even when opening fails, and it has to be closed too.
    // Owning it before the check does that, and the handle is still open while the error text is
    // read from it.
    OwnedDb db(raw);
    if (rc != SQLITE_OK)
        return {nullptr, SqliteError(StoreErrc::CannotOpen, raw, path)};
    return {std::move(db), {}, false, owner};
}

Connection connect(const std::string& path)
{
    StoreFile file = PrepareStoreFile(path);
    if (!file.error.ok())
        return {nullptr, file.error};
    // Declared before the connection and so destroyed after it: a connection dropped on an error
    // still closes under the owner's identity.
    const platform::ActingAs as(file.owner);
    Connection connection = openFile(path, as, file.owner, SQLITE_OPEN_READWRITE);
    if (!connection.db)
        return connection;
    if (StoreError error = configure(connection.db.get()); !error.ok()) {
        // The low byte is the primary code, so an extended one such as 267 (256 + 11) still counts
        // as SQLITE_CORRUPT. It is read before the connection closes.
        const int code = sqlite3_errcode(connection.db.get()) & 0xff;
        return {nullptr, error, code == SQLITE_NOTADB || code == SQLITE_CORRUPT};
    }
    return connection;
}

// A reader's view of a store: its version, or why it cannot be read.
Connection connectToRead(const std::string& path, const std::optional<platform::FolderOwner>& owner, int& version)
{
    // Leaves journal mode and schema alone, as a reader must not change the file. An older version
    // is accepted and handed back in `version`; only one newer than this program knows is refused.
    const platform::ActingAs as(owner);
    Connection connection = openFile(path, as, owner, SQLITE_OPEN_READONLY);
    if (!connection.db)
        return connection;
    sqlite3* db = connection.db.get();
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    Statement read(db, "PRAGMA user_version");
    if (!read.valid() || read.step() != SQLITE_ROW) {
        const int code = sqlite3_errcode(db) & 0xff;
        if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT)
            return {nullptr, SqliteError(StoreErrc::Damaged, db, path)};
        return {nullptr, SqliteError(StoreErrc::CannotRead, db, path)};
    }
    version = int(read.integer(0));
    // Assigning an empty statement finalizes the query, so nothing is left running on the
    // connection.
    read = Statement();
    if (version > SchemaVersion)
        return {nullptr, {StoreErrc::NewerSchema, {}, 0, {}, version}};
    return connection;
}

} // namespace

// A variable counts only when it holds an absolute path; a relative or empty XDG_STATE_HOME falls
// through to HOME. The result is empty when neither will do, so the caller has to check for that.
std::string DefaultHistoryPath()
{
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && state[0] == '/')
        return std::string(state) + "/netkestrel/history.sqlite";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return std::string(home) + "/.local/state/netkestrel/history.sqlite";
    return {};
}

std::int64_t NowMs()
{
    using namespace std::chrono;
    // Wall-clock time since the Unix epoch, in UTC. It can jump when the system clock is set.
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

Result<std::unique_ptr<HistoryStore>> HistoryStore::Open(const std::string& path, const Retention& retention)
{
    Connection connection = connect(path);
    const platform::ActingAs as(connection.owner);
    std::optional<SetAside> setAside;
    // Only a failing disk or another program damages the file (a killed writer does not): it is
    // kept aside for a look, and the history starts again instead of staying off for good.
    if (connection.damaged) {
        // The time in the name keeps an earlier damaged file from being overwritten by the next
        // one.
        const std::string kept = path + ".damaged-" + std::to_string(NowMs());
        connection.db.reset();
        // SQLite finds the log files by the database's name, so they move along; left behind, they
        // would be taken for the new file's. Their results are ignored because they may not exist.
        // If the main rename fails, the first error stands and is returned below.
        if (std::rename(path.c_str(), kept.c_str()) == 0) {
            for (const char* log : {"-wal", "-shm"})
                std::rename((path + log).c_str(), (kept + log).c_str());
            setAside = SetAside{connection.error, kept};
            connection = connect(path);
        }
    }
    if (!connection.error.ok())
        return {nullptr, connection.error};
    OwnedDb& db = connection.db;
    // release() hands the connection to the store, whose destructor closes it on every return
    // below.
    std::unique_ptr<HistoryStore> store(new HistoryStore(path, retention, db.release(), connection.owner));
    store->version_ = SchemaVersion;
    Statements& s = *store->statements_;
    // IMMEDIATE takes the write lock at the start, so waiting for another writer happens at BEGIN
    // and not halfway through the transaction.
    s.begin = Statement(store->db_, "BEGIN IMMEDIATE");
    s.commit = Statement(store->db_, "COMMIT");
    s.rollback = Statement(store->db_, "ROLLBACK");
    s.findSetup = Statement(store->db_, "SELECT id FROM setups WHERE adapter = ? AND targets = ?");
    s.addSetup = Statement(store->db_, "INSERT INTO setups(adapter, targets) VALUES(?, ?)");
    s.addPass = Statement(store->db_, insertPassSql());
    s.addToBucket = Statement(store->db_, kAddToBucketSql);
    for (const Statement* st : {&s.begin, &s.commit, &s.rollback, &s.findSetup, &s.addSetup, &s.addPass, &s.addToBucket})
        if (!st->valid())
            return {nullptr, SqliteError(StoreErrc::CannotPrepare, store->db_)};
    // Old data is trimmed at opening too, so a program that appends little still does it.
    if (StoreError error = store->applyRetention(NowMs()); !error.ok())
        return {nullptr, error};
    store->setAside_ = setAside;
    return {std::move(store), {}};
}

Result<std::unique_ptr<HistoryStore>> HistoryStore::OpenReadOnly(const std::string& path)
{
    const StoreFile file = FindStoreFile(path);
    if (file.missing || !file.error.ok())
        return {nullptr, file.error}; // nothing recorded yet is no error
    const platform::ActingAs as(file.owner); // also while a connection that is not kept closes
    int version = 0;
    Connection connection = connectToRead(path, file.owner, version);
    if (!connection.error.ok())
        return {nullptr, connection.error};
    if (version == 0)
        return {nullptr, {}}; // made, but no pass was written into it yet
    // The store gets a default Retention and its statements stay empty, since only Open prepares
    // the ones for writing.
    std::unique_ptr<HistoryStore> store(new HistoryStore(path, {}, connection.db.release(), file.owner));
    // The file's own version, which may be older than SchemaVersion because a reader does not
    // migrate.
    store->version_ = version;
    return {std::move(store), {}};
}

// Takes over `db`, which the destructor closes. No statement is prepared here; Open does that
// afterwards so that it can report a failure.
HistoryStore::HistoryStore(std::string path, Retention retention, sqlite3* db,
                           std::optional<platform::FolderOwner> owner)
    : path_(std::move(path)), retention_(retention), db_(db), statements_(std::make_unique<Statements>()),
      owner_(owner)
{
}

HistoryStore::~HistoryStore()
{
    const platform::ActingAs as(owner_); // closing may fold the log into the file and remove it
    statements_.reset(); // every statement is finalized before the connection closes
    sqlite3_close_v2(db_);
}

StoreError HistoryStore::append(const PassRecord& pass)
{
    const platform::ActingAs as(owner_);
    Statements& s = *statements_;
    s.begin.reset();
    // A failure here means that no transaction was begun, so there is nothing to roll back.
    if (s.begin.step() != SQLITE_DONE)
        return SqliteError(StoreErrc::CannotWrite, db_);
    const std::string targets = joinTargets(pass.cells);
    std::int64_t setup = s.lastSetup;
    // The remembered id is used only while both adapter and targets match the last committed pass.
    if (setup < 0 || pass.adapter != s.lastAdapter || targets != s.lastTargets)
        setup = findOrAddSetup(s.findSetup, s.addSetup, db_, pass.adapter, targets);
    StoreError error;
    // The order matters: the pass row needs the setup's id, and || stops at the first failure. The
    // error is read at once, before the rollback replaces SQLite's message.
    if (setup < 0 || !insertPass(s.addPass, pass, setup) || !addRowSums(s.addToBucket, pass))
        error = SqliteError(StoreErrc::CannotWrite, db_);
    s.commit.reset();
    // A commit can fail, for example as busy, and leave the transaction open, so this error also
    // goes to the rollback.
    if (error.ok() && s.commit.step() != SQLITE_DONE)
        error = SqliteError(StoreErrc::CannotWrite, db_);
    s.commit.reset();
    if (!error.ok()) {
        s.rollback.reset();
        s.rollback.step();
        s.rollback.reset();
        s.lastSetup = -1; // the setup row may have gone with the transaction
        return error;
    }
    // Remembered only after the commit, so the id always belongs to a setup row that is in the
    // file.
    s.lastSetup = setup;
    s.lastAdapter = pass.adapter;
    s.lastTargets = targets;
    // The pass is already committed at this point, so an error returned from here is about the
    // trimming and does not mean that the pass was lost.
    if (++appendsSinceRetention_ >= retention_.everyAppends)
        return applyRetention(NowMs());
    return {};
}

} // namespace history
