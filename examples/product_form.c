/*
 * A product label for a packing line, 4 x 2 inches at 203 dpi (812 x 406 dots).
 *
 * The layout is sent to the printer once and stored there as the form PRODUCT: the fixed
 * text and frame, two variables (the product and its lot number, the lot also as a
 * barcode), a counter (the case number, also as a barcode) and the packing date from the
 * printer's own clock. Each case that comes down the line then needs only its new values:
 * the printer fills them into the stored layout, so every print is a few bytes.
 *
 *     product_form [TARGET]
 *
 * TARGET is any port target of the library (a file, socket://HOST, serial:/dev/ttyS0,
 * cups:QUEUE ...); without one everything goes to product_form.prn in the current
 * directory (never to a fixed name in a shared folder such as /tmp, where anyone could
 * have put a link of that name to a file of yours). A cups: or ipp: printer is asked
 * first whether it can print: a run of labels is not started on a printer that is
 * stopped, out of labels or open.
 */
#include <stdio.h>
#include <string.h>
#include <winkrom.h>

/* What the line controller hands over for each case. */
struct Case {
    const char* product;
    const char* lot;
    const char* case_number;  /* the counter's value for this print */
    int copies;               /* one label for each labelled side of the case */
};

static const struct Case cases[] = {
    {"Oat Biscuits 12x200g", "L2407-A", "000101", 2},
    {"Oat Biscuits 12x200g", "L2407-A", "000102", 2},
    {"Rye Crackers 10x150g", "L2407-C", "000103", 2},
};

static int check(int rc, const char* what) {
    if (rc != 0) fprintf(stderr, "product_form: %s failed with %d\n", what, rc);
    return rc;
}

/* The fields that change from case to case, in the same order every time: the printer
 * answers the form's prompts in that order. Before the form is stored these calls define
 * the fields; afterwards they only hand over the new values. */
static int case_fields(const struct Case* c, int* case_counter) {
    if (check(K_Prn_Text_Form(30, 90, 0, 4, 1, 1, 'N', "Product", 0, 24, c->product, NULL), "the product") != 0)
        return 1;
    if (check(K_Prn_Text_Form(30, 150, 0, 3, 1, 1, 'N', "Lot", 0, 10, c->lot, NULL), "the lot") != 0) return 1;
    if (check(K_Prn_Text_Form(520, 150, 0, 3, 1, 1, 'N', "Case", 1, 6, c->case_number, case_counter),
              "the case number") != 0)
        return 1;
    return 0;
}

/* The layout: fixed lines, references to the fields above, the packing date. */
static int describe_form(const struct Case* first, int* case_counter) {
    K_Set_Labwidth(812);
    K_Set_Labgap(406, 24);
    K_Set_Darkness(10);
    K_Define_Date(5, '.', 4, '.', 2); /* dd.mn.y4 */

    /* The form's name: its "FK" and "FS" lines replace any older form of that name. */
    K_Set_Form_New("PRODUCT");

    K_Prn_Text(30, 20, 0, 3, 1, 1, 'R', " NORTHWIND FOODS ");
    K_Prn_Text(520, 20, 0, 2, 1, 1, 'N', "Packed:");
    if (check(K_Prn_Text_Form(620, 20, 0, 2, 1, 1, 'N', "", -1, 0, NULL, NULL), "the date") != 0) return 1;
    K_Draw_Line('O', 20, 70, 772, 3);

    if (case_fields(first, case_counter) != 0) return 1;

    /* The lot (the variable defined last) and the case number as barcodes, with the same
     * barcode selector as the shipping label. */
    if (check(K_Prn_Barcode_Form(30, 200, 0, "1", 2, 4, 100, 'B', "", 0, 0, NULL, NULL), "the lot barcode") != 0)
        return 1;
    if (check(K_Prn_Barcode_Form(470, 200, 0, "1", 2, 4, 100, 'B', "", 1, 0, NULL, case_counter),
              "the case barcode") != 0)
        return 1;
    K_Draw_Box(10, 10, 3, 802, 396);
    return 0;
}

static int ends_with(const char* text, const char* suffix) {
    size_t n = strlen(text), m = strlen(suffix);
    return n > m && strcmp(text + n - m, suffix) == 0;
}

/* What a printer state reason means for a run of labels, by its severity suffix:
 * 2 stops it ("media-empty-error", and a reason without a suffix, such as "paused" or
 * CUPS's "media-empty"), 1 warns ("media-low-warning"), 0 is for information only
 * ("offline-report") or no reason at all ("none"). */
static int reason_severity(const char* reason) {
    if (*reason == '\0' || strcmp(reason, "none") == 0 || ends_with(reason, "-report")) return 0;
    if (ends_with(reason, "-warning")) return 1;
    return 2;
}

/* Asks a CUPS or IPP printer whether it can print. A target without a print server behind
 * it (a file, a device, raw TCP) has nothing to tell and goes ahead. Returns 0 to go on. */
static int printer_ready(const char* target) {
    int state = 0;
    char reasons[512];
    if (strncmp(target, "cups:", 5) != 0 && strncmp(target, "ipp://", 6) != 0) return 0;
    int rc = K_Get_PrinterState(target, &state, reasons, sizeof reasons);
    if (rc == 2802) return 0;
    if (rc != 0) {
        /* The library has said why (no such queue, no server, no libcups). */
        fprintf(stderr, "product_form: cannot ask %s whether it can print (%d)\n", target, rc);
        return 1;
    }
    int stopped = state == 5;
    for (char* r = reasons; *r != '\0';) {
        char* comma = strchr(r, ',');
        char* next = comma != NULL ? comma + 1 : r + strlen(r);
        if (comma != NULL) *comma = '\0';
        int severity = reason_severity(r);
        if (severity == 2) fprintf(stderr, "product_form: %s cannot print: %s\n", target, r);
        if (severity == 1) fprintf(stderr, "product_form: %s warns: %s\n", target, r);
        stopped |= severity == 2;
        r = next;
    }
    if (stopped) {
        if (state == 5) fprintf(stderr, "product_form: %s is stopped\n", target);
        return 1;
    }
    return 0;
}

int main(int argc, char** argv) {
    const char* target = argc > 1 ? argv[1] : "product_form.prn";
    const int count = (int)(sizeof cases / sizeof cases[0]);
    int case_counter = -1;

    if (argc <= 1) printf("No target given: writing to product_form.prn in the current directory\n");
    if (printer_ready(target) != 0) return 1;
    if (check(K_CreatePrn(10, target), "opening the printer") != 0) return 1;

    /* Store the layout. A form named other than TEMP or READER is only stored by the first
     * save, not printed, and the values given while describing it are not sent. */
    if (describe_form(&cases[0], &case_counter) != 0 || check(K_Print_Form_Save(1, 1), "storing the form") != 0) {
        K_ClosePrn();
        return 1;
    }

    /* One print per case: only the values go to the printer. */
    for (int i = 0; i < count; ++i) {
        if (case_fields(&cases[i], &case_counter) != 0 ||
            check(K_Print_Form_Save(1, cases[i].copies), "printing a case label") != 0) {
            K_ClosePrn();
            return 1;
        }
    }

    K_ClosePrn();
    printf("The form and %d case labels were written to %s\n", count, target);
    return 0;
}
