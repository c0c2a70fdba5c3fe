/*
 * A packing line with several stations, each with its own label printer: one thread per
 * station, each driving its printer through a session of its own, all at the same time.
 *
 *     multi_printer [TARGET ...]
 *
 * Each TARGET is any port target of the library (socket://10.0.0.21, cups:Station3,
 * a file, ...), one per station; without any, eight stations print to station-1.prn ...
 * station-8.prn in the current directory. Every station prints five parcel labels whose
 * numbers its printer counts up itself.
 */
#include <pthread.h>
#include <stdio.h>
#include <winkrom.h>

#define MAX_STATIONS 64

struct Station {
    int number;
    const char* target;
    int result;  /* 0, or the code of the call that failed */
};

/* Messages of each station's session go to standard error with the station's number. */
static void show(const char* caption, const char* text, int style, void* user) {
    (void)style;
    fprintf(stderr, "station %d: %s %s\n", ((struct Station*)user)->number, caption, text);
}

static int print_labels(struct Station* st) {
    int rc = K_CreatePrn(10, st->target);
    if (rc != 0) return rc;
    /* The TrueType line is drawn against a reference device at the printer's resolution. */
    void* dc = K_Create_VirtualDC(203);
    K_Set_PrinterDC(dc);
    char title[32], parcel[32];
    snprintf(title, sizeof title, "Station %d", st->number);
    snprintf(parcel, sizeof parcel, "PK%02d0000<+1>", st->number);
    K_Set_Labwidth(812);
    K_Set_Labgap(406, 24);
    if ((rc = K_Prn_Text_TrueType(40, 20, 48, "DejaVu Sans", 0, 700, 0, 0, 0, "TITLE", title)) == 0 &&
        (rc = K_Prn_Text(40, 90, 0, 3, 1, 1, 'N', "Handle with care")) == 0 &&
        (rc = K_Prn_Barcode(40, 140, 0, "1", 3, 6, 150, 'B', parcel)) == 0)
        rc = K_Print_Out(5); /* five labels; the printer counts the parcel number up */
    K_ClosePrn();
    K_Delete_DC(dc); /* the library never deletes a context of the caller's */
    return rc;
}

static void* run_station(void* arg) {
    struct Station* st = arg;
    KromSession* session = K_Session_New();
    if (session == NULL) {
        st->result = 3070;
        return NULL;
    }
    /* From here on this thread's calls act on its own session: its own port, label,
     * counters and message handler. Other stations print at the same time. */
    K_Session_Select(session);
    K_Set_MessageHandler(show, st);
    st->result = print_labels(st);
    K_Session_Select(NULL);
    K_Session_Free(session);
    return NULL;
}

int main(int argc, char** argv) {
    static const char* const defaults[] = {"station-1.prn", "station-2.prn", "station-3.prn", "station-4.prn",
                                           "station-5.prn", "station-6.prn", "station-7.prn", "station-8.prn"};
    const int count = argc > 1 ? (argc - 1 < MAX_STATIONS ? argc - 1 : MAX_STATIONS) : 8;
    struct Station stations[MAX_STATIONS];
    pthread_t threads[MAX_STATIONS];
    int started[MAX_STATIONS];
    for (int i = 0; i < count; ++i) {
        stations[i] = (struct Station){i + 1, argc > 1 ? argv[i + 1] : defaults[i], 0};
        started[i] = pthread_create(&threads[i], NULL, run_station, &stations[i]) == 0;
        if (!started[i]) stations[i].result = -1;
    }
    int failed = 0;
    for (int i = 0; i < count; ++i) {
        if (started[i]) pthread_join(threads[i], NULL);
        if (stations[i].result != 0) {
            fprintf(stderr, "multi_printer: station %d (%s) failed with %d\n", i + 1, stations[i].target,
                    stations[i].result);
            failed = 1;
        } else {
            printf("station %d: five labels to %s\n", i + 1, stations[i].target);
        }
    }
    return failed;
}
