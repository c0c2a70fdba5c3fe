/*
 * A 4 x 6 inch shipping label at 203 dpi (812 x 1218 dots), printed as three labels
 * whose parcel numbers the printer counts up itself.
 *
 *     shipping_label [TARGET]
 *
 * TARGET is any port target of the library (a file, socket://HOST, serial:/dev/ttyS0,
 * cups:QUEUE ...); without one the label goes to shipping_label.prn in the current
 * directory. Run it from the examples directory so that it finds logo.bmp.
 */
#include <stdio.h>
#include <winkrom.h>

static int check(int rc, const char* what) {
    if (rc != 0) fprintf(stderr, "shipping_label: %s failed with %d\n", what, rc);
    return rc;
}

int main(int argc, char** argv) {
    const char* target = argc > 1 ? argv[1] : "shipping_label.prn";

    if (check(K_CreatePrn(10, target), "opening the printer") != 0) return 1;

    /* Pictures are rendered against a reference device at the printer's resolution.
     * Without an installed printer of this kind, a virtual 203 dpi device does. */
    void* dc = K_Create_VirtualDC(203);
    K_Set_PrinterDC(dc);

    /* Label format and print settings. */
    K_Set_Labwidth(812);
    K_Set_Labgap(1218, 24);
    K_Set_Originpoint(0, 0);
    K_Set_Darkness(10);
    K_Set_Speed(4);
    K_Set_Direction('T');

    /* Sender block with the company logo. */
    if (check(K_Get_Graphic_ColorBMP(40, 30, "logo.bmp"), "placing the logo") != 0) {
        K_ClosePrn();
        K_Delete_DC(dc);
        return 1;
    }
    /* The sender's name in the company's typeface, found through fontconfig ("Arial" is
     * matched by its metric twin where only the free fonts are installed), 44 dots high,
     * bold, drawn as a picture. */
    if (check(K_Prn_Text_TrueType(200, 30, 44, "Arial", 0, 700, 0, 0, 0, "SENDER", "Northwind Trading"),
              "drawing the sender's name") != 0) {
        K_ClosePrn();
        K_Delete_DC(dc);
        return 1;
    }
    K_Prn_Text(200, 75, 0, 2, 1, 1, 'N', "12 Harbour Road, Unit 4");
    K_Prn_Text(200, 100, 0, 2, 1, 1, 'N', "Southport PR8 1AA");
    K_Draw_Line('O', 20, 150, 772, 4);

    /* Recipient. */
    K_Prn_Text(40, 170, 0, 2, 1, 1, 'N', "SHIP TO:");
    K_Prn_Text(40, 200, 0, 4, 1, 1, 'N', "Marta Kowalczyk");
    K_Prn_Text(40, 245, 0, 4, 1, 1, 'N', "Unit 7, Riverside Estate");
    K_Prn_Text(40, 290, 0, 4, 1, 1, 'N', "LEEDS LS10 1RJ");
    K_Prn_Text(40, 335, 0, 3, 1, 1, 'N', "UNITED KINGDOM");
    K_Draw_Box(20, 160, 3, 792, 390);

    /* Service band and a sideways routing code at the right edge. */
    K_Prn_Text(40, 420, 0, 5, 1, 1, 'R', " EXPRESS 24 ");
    K_Prn_Text(760, 420, 1, 3, 1, 1, 'N', "LS10-R4");
    K_Prn_Text(40, 500, 0, 3, 1, 1, 'N', "Weight: 2.4 kg   Pieces: 1/1");
    K_Draw_Line('O', 20, 550, 772, 4);

    /* Parcel number: Code 128 whose data ends in a counter, so each label of the run
     * carries the next number. */
    K_Prn_Text(40, 580, 0, 2, 1, 1, 'N', "PARCEL NUMBER");
    K_Prn_Barcode(60, 620, 0, "1", 3, 6, 200, 'B', "JD0142330000<+1>");
    K_Draw_Box(20, 570, 3, 792, 880);

    /* Reference line at the foot. */
    K_Prn_Text(40, 920, 0, 2, 1, 1, 'N', "Order 4471-2209   Ref. NW/INV/88213");
    K_Prn_Text(40, 950, 0, 1, 1, 1, 'N', "Handle with care - keep dry");

    /* Two-dimensional codes at the foot. The printer draws the MaxiCode itself from its
     * primary message (service class, country, postal code: mode 2) and the data; the QR
     * Code with the tracking link is drawn by the barcode drawing library and sent as a
     * picture named TRACKQR. */
    K_Bar2d_Maxi(40, 990, 1, 826, 61012, "JD0142330000 LS10 1RJ");
    {
        intptr_t d[28] = {0};
        d[0] = 58;                                           /* QR Code */
        d[1] = (intptr_t) "https://northwind.example/t/JD0142330000";
        d[23] = d[24] = 8;                                   /* quiet zone in dots */
        d[25] = 4;                                           /* module size in dots */
        d[27] = (intptr_t) "TRACKQR";                        /* the picture's name */
        if (check(K_Bar2d_Maxi_TVex(600, 990, d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7], d[8], d[9], d[10],
                                    d[11], d[12], d[13], d[14], d[15], d[16], d[17], d[18], d[19], d[20], d[21],
                                    d[22], d[23], d[24], d[25], d[26], d[27]),
                  "drawing the QR Code") != 0) {
            K_ClosePrn();
            K_Delete_DC(dc);
            return 1;
        }
    }

    /* A thank-you line between the two codes, in a serif face downloaded to the printer as
     * soft font 'a': 0.12 inch high at 203 dpi, with its one accented letter (0xF6, o umlaut)
     * added to the download. */
    KromLogFont serif = {0};
    serif.height = 12;
    serif.weight = 400;
    snprintf(serif.face_name, sizeof serif.face_name, "%s", "Times New Roman");
    if (check(K_Make_SoftFont(300, 1010, 0, 'a', 1, 1, 203, serif, "Thank you - Danke sch\xF6n"),
              "downloading the soft font") != 0) {
        K_ClosePrn();
        K_Delete_DC(dc);
        return 1;
    }

    /* Three labels: the printer counts the parcel number up from label to label. */
    int rc = check(K_Print_Out(3), "printing");
    K_ClosePrn();
    K_Delete_DC(dc); /* the library never deletes a context of the caller's */
    if (rc != 0) return 1;
    printf("The label was written to %s\n", target);
    return 0;
}
