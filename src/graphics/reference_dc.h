// The reference printer device context that every picture is rendered against.
//
// The library finds its reference printer among the installed printers (the first whose
// driver data file carries the library's mark), else takes the printer the port leads to,
// or takes the context the calling program hands it with K_Set_PrinterDC. A context knows whether it is the library's or
// the caller's; the library deletes only its own.
#pragma once

namespace krom {

// At close: deletes the reference device context unless the caller supplied it; a
// context of the caller's stays in place.
void release_reference_dc();

// Searches the installed printers for the reference printer and makes ReferenceDC its
// device context. When none carries the mark (no CUPS printer, no CUPS server, no libcups)
// the reference is the printer the port was opened to, at the resolution its target names
// with dpi=N, else WINKROM_DPI, else 203 dpi. 0 when found; 3002 (no message) when
// ReferenceDC is already present; 3000 with its message when the marked printer's device
// cannot be opened or WINKROM_DPI names no resolution. After a failed search no context is
// kept, so the next rendering call searches again.
int On_CreatePrinterDC();

// What every rendering call does first: 0 when ReferenceDC holds a device, searching for
// the reference printer when there is none; otherwise the search's code.
int ensure_reference_dc();

}  // namespace krom
