#pragma once
// The booking engine behind the palette: compares each sample of the front application with the last one
// and, when the activity changed (or a caller forces it), prices the open time slice, inserts it as a Zeit
// row and opens the next one in memory. No windows here; the palette drives it once a second and shows
// what it reports.
#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class BookingQueue;
class BusyBudget;

// What one sample of the desktop says about the application in front.
struct FrontSample {
    bool valid = true; // false when the desktop shows no front application (no display, no active window)
    QString creator;   // four-character creator code; empty when it has none
    QString type;      // four-character type code ("APPL" for applications)
    QString name;      // process name
    QString bundleId;  // bundle identifier; empty when none
    QString document;  // front window title; empty unless titles are recorded
};

// The open slice: a Zeit row held in memory until it is booked.
struct ZeitRow {
    // Filled when the slice opens.
    QString appName;
    QString appCreator;
    QString appBundleId;
    qint64 stundenlohn = 0;
    bool ignore = false;
    QString projektId;
    QString moment; // Date and Time: "yyyy-MM-dd HH:mm:ss", local time of the opening
    qint64 sortDate = 0;
    QString document;
    QString userName;
    bool pause = false;
    // Filled when it closes.
    QString profilId;
    QString profil;
    qint64 dauer = 0;
    qint64 lohn = 0;
};

class Booking {
public:
    Booking();
    // What the database has not taken by now goes to the recovery file.
    ~Booking();
    Booking(const Booking&) = delete;
    Booking& operator=(const Booking&) = delete;

    // Where the engine reaches out: the project window's list refresh and its profile switch without
    // booking. Without a profile hook the engine stores the profile itself.
    std::function<void()> listChanged;
    std::function<void(const QString& profileId)> switchProfile;
    // The source of samples; by default the desktop's front application and window title.
    std::function<FrontSample()> sampler;

    // The desktop's front application now (one FrontProcessSource sample, the title helper).
    static FrontSample sampleFront();

    // Samples and books; true when a project is current (the caller then refreshes all labels).
    bool update(bool force);
    // The same with a given sample.
    bool process(const FrontSample& sample, bool force);
    // Books the open slice and forgets the tracking state.
    void savefile();
    // At quit: slices the database has not taken go to the recovery file beside it, for the next start.
    void keepUnbooked();
    // Slices whose insert failed, waiting for the next booking, oldest first.
    const BookingQueue& unbooked() const { return *queue_; }
    // Gives a project without a profile the only profile there is.
    void FixProfilID();
    // Makes the profile the current project's and the last used one, without booking.
    static void storeProfile(const QString& profileId);

    // SortDate of a day: year * 10000 + month + day (the month is added, not shifted; kept for the lists).
    static qint64 sortDateOf(int year, int month, int day);

    // The time label: "Pause" during a break, else the time spent in the front application; empty while no
    // slice is open.
    QString zeitText() const;
    // Ticks shown by the time label: the open slice so far plus what was booked since the application came
    // to the front.
    qint64 displayedTicks() const;

    const FrontSample& lastSample() const { return sample_; }
    const std::optional<ZeitRow>& openSlice() const { return lastRecord_; }

    bool pauseMouse = false;  // an idle break runs
    bool pauseSwitch = false; // the user session is switched away

    // Tracking state, readable for the palette and tests.
    QString lastCreator;
    QString lastDocument;
    QString lastbundleid;
    QString lastname;
    qint64 LastRecordTicks = 0;
    qint64 GesammelteZeit = 0;

    // The longest one booking waits for a database that another program holds, in all its statements.
    static constexpr int BusyBudgetMs = 250;
    // How often slices waiting for the database are tried again between bookings.
    static constexpr qint64 RetryTicks = 5 * 60;

private:
    class BusyScope;
    // The slice ends, and the next starts, at the moment of the switch.
    void closeSlice(bool applicationChanged, qint64 endTicks);
    void openSlice(const FrontSample& sample, qint64 startTicks, const QDateTime& now);
    void insert(const ZeitRow& row);
    void notifyList();
    // Keeps the open slice ready for the fault hand-off, or says that none is open.
    void publishOpenSlice();
    // Between bookings: the waiting slices are tried again now and then, without waiting for the lock.
    void retryWaiting();
    // After a write: the recovery file follows the queue, and the user hears once when bookings start
    // failing and once when they are booked again.
    void afterWrite(bool written, qsizetype waiting);
    bool databaseBusy() const;
    void probeDatabase();

    FrontSample sample_;
    std::optional<ZeitRow> lastRecord_;
    bool busy_ = false; // a booking is under way
    std::unique_ptr<BookingQueue> queue_;
    bool failing_ = false;         // the user has been told that bookings fail
    bool held_ = false;            // because another program holds the database
    QString recoveryPath_;         // beside the database last booked into
    const BusyBudget* budget_ = nullptr; // of the booking under way
    qint64 lastRetryTicks_ = 0;
    // The profile the open slice was opened under: it prices the slice when the database is held at close.
    QString openProfileId_;
    QString openProfileName_;
};
