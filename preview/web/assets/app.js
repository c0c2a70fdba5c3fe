// The virtual printer's page: an editor for a command stream, the labels it prints, and the
// jobs the live printer takes. Everything talks to the server that served this file; the
// editor (CodeMirror) is built into the same script.
(() => {
  'use strict';

  const $ = (id) => document.getElementById(id);
  const dpiSelect = $('dpi');
  const eolSelect = $('eol');
  const status = $('status');

  // ---- the stream and the editor's text -------------------------------------------------
  //
  // An editor cannot hold a CR (it would split lines on it), a NUL or most control bytes, yet
  // a command stream is bytes and every byte matters. The editor therefore shows the stream
  // in a form that maps back to exactly the same bytes:
  //   - with "CR LF" line ends, a line break is CR LF; a lone LF shows as U+240A before the line
  //     break, a lone CR as U+240D;
  //   - with "LF" line ends, a line break is LF and every CR shows as U+240D;
  //   - other control bytes show as the control pictures U+2400..U+241F (DEL as U+2421), the
  //     bytes 0x80..0x9F as U+E080..U+E09F, and 0xA0..0xFF as the Latin-1 letters they are.
  // Every LF byte is a line break in the editor, so the printer's lines are the editor's lines.
  const CR = 0x0d, LF = 0x0a;
  const MARK_CR = '\u240d', MARK_LF = '\u240a';
  // Streams above this size are rendered as they were loaded, without a text view.
  const TEXT_LIMIT = 4 << 20;
  // A permalink carries streams up to this size.
  const LINK_LIMIT = 64 << 10;

  function byteText(b) {
    if (b === 0x09 || (b >= 0x20 && b < 0x7f) || b >= 0xa0) return String.fromCharCode(b);
    if (b < 0x20) return String.fromCharCode(0x2400 + b);
    if (b === 0x7f) return '\u2421';
    return String.fromCharCode(0xe000 + b);
  }

  function bytesToText(bytes, mode) {
    const parts = [];
    let chunk = '';
    for (let i = 0; i < bytes.length; i++) {
      const b = bytes[i];
      if (b === LF) {
        chunk += mode === 'crlf' && !(i > 0 && bytes[i - 1] === CR) ? MARK_LF + '\n' : '\n';
      } else if (b === CR) {
        if (!(mode === 'crlf' && bytes[i + 1] === LF)) chunk += MARK_CR;
      } else {
        chunk += byteText(b);
      }
      if (chunk.length >= 8192) { parts.push(chunk); chunk = ''; }
    }
    parts.push(chunk);
    return parts.join('');
  }

  // Calls emit(byte, index) for every byte the text stands for, with the index of the
  // character the byte comes from.
  function walkText(text, mode, emit) {
    for (let i = 0; i < text.length; i++) {
      let c = text.charCodeAt(i);
      if (c === 0x0a) {
        if (mode === 'crlf') emit(CR, i);
        emit(LF, i);
      } else if (c === 0x240a) {
        emit(LF, i);
        if (text.charCodeAt(i + 1) === 0x0a) i++;   // the marker and its line break are one LF
      } else if (c === 0x240d) {
        emit(CR, i);
      } else if (c < 0x100) {
        emit(c, i);
      } else if (c >= 0x2400 && c < 0x2420) {
        emit(c - 0x2400, i);
      } else if (c === 0x2421) {
        emit(0x7f, i);
      } else if (c >= 0xe080 && c < 0xe0a0) {
        emit(c - 0xe000, i);
      } else {
        // Not a byte of the stream: written as UTF-8, as a program would that passed it on.
        const start = i;
        if (c >= 0xd800 && c < 0xdc00 && i + 1 < text.length) {
          const d = text.charCodeAt(i + 1);
          if (d >= 0xdc00 && d < 0xe000) { c = 0x10000 + ((c - 0xd800) << 10) + (d - 0xdc00); i++; }
        }
        for (const b of new TextEncoder().encode(String.fromCodePoint(c))) emit(b, start);
      }
    }
  }

  function textToBytes(text, mode) {
    const out = new Uint8Array(text.length * 2 + 16);
    let n = 0;
    let big = null;
    walkText(text, mode, (b) => {
      if (n === out.length && !big) big = [];
      if (big) big.push(b); else out[n++] = b;
    });
    if (!big) return out.slice(0, n);
    const all = new Uint8Array(n + big.length);
    all.set(out.subarray(0, n));
    all.set(big, n);
    return all;
  }

  // The editor characters that hold the stream's bytes at `offsets` (ascending); the text's
  // length for an offset at or past its end.
  function charsAt(text, mode, offsets) {
    const found = offsets.map(() => text.length);
    let at = 0, k = 0;
    try {
      walkText(text, mode, (b, i) => {
        while (k < offsets.length && offsets[k] === at) found[k++] = i;
        if (k === offsets.length) throw walkText;
        at++;
      });
    } catch (e) {
      if (e !== walkText) throw e;
    }
    return found;
  }

  // Which line end a loaded stream mostly uses.
  function lineEnds(bytes) {
    let crlf = 0, lf = 0;
    for (let i = 0; i < bytes.length; i++) {
      if (bytes[i] === LF) { if (i > 0 && bytes[i - 1] === CR) crlf++; else lf++; }
    }
    return lf > crlf ? 'lf' : 'crlf';
  }

  function ascii(s) {
    return Uint8Array.from(s, (c) => c.charCodeAt(0) & 0xff);
  }

  function concatBytes(...parts) {
    const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
    let at = 0;
    for (const p of parts) { out.set(p, at); at += p.length; }
    return out;
  }

  // ---- binary downloads in the stream ----------------------------------------------------
  //
  // A stored graphic (GM"NAME"n and n bytes of picture) and a soft font (ES"n" and its glyph
  // records up to CR LF) carry bytes that are no text. The editor folds each into one chip:
  // it can be deleted or replaced as a whole, never edited into.

  // The downloads in the stream: { start, end, kind, name, size } in bytes, end exclusive (a
  // GM's size is its picture's, an ES's the whole download's).
  function findPayloads(bytes) {
    const found = [];
    const n = bytes.length;
    let p = 0;
    while (p < n) {
      let lf = bytes.indexOf(LF, p);
      if (lf < 0) lf = n;
      let s = p;
      while (s < lf && (bytes[s] === 0x20 || bytes[s] === 0x09)) s++;
      let next = lf + 1;
      if (bytes[s] === 0x47 && bytes[s + 1] === 0x4d && lf < n) {          // GM
        let e = lf;
        if (e > s && bytes[e - 1] === CR) e--;
        while (e > s && (bytes[e - 1] === 0x20 || bytes[e - 1] === 0x09)) e--;
        const m = /^GM"([^"]*)",?(\d{1,18})$/.exec(String.fromCharCode(...bytes.subarray(s, Math.min(e, s + 300))));
        if (m && Number(m[2]) <= 64 * 1048576) {
          const size = Number(m[2]);
          next = Math.min(n, lf + 1 + size);
          found.push({ start: p, end: next, kind: 'GM', name: m[1], size });
        }
      } else if (p === s && bytes[p] === 0x45 && bytes[p + 1] === 0x53 && bytes[p + 2] === 0x22) {   // ES"
        const end = softFontEnd(bytes, p + 3);
        if (end > 0) {
          found.push({ start: p, end, kind: 'ES', name: String.fromCharCode(bytes[p + 3]), size: end - p });
          next = end;
        }
      }
      p = next;
    }
    return found;
  }

  // Where a soft font's download that starts at `i` (after ES") ends, as the printer reads it;
  // 0 when the name is no download's.
  function softFontEnd(bytes, i) {
    const n = bytes.length;
    const name = bytes[i];
    if (i + 1 < n && (name < 0x61 || name > 0x7a || bytes[i + 1] !== 0x22)) return 0;
    if (i + 5 > n) return n;
    const height = bytes[i + 4];
    i += 5;
    while (i < n) {
      const c = bytes[i];
      if (c < 0x20) {
        i++;
        if (c !== LF) {
          while (i < n && bytes[i] === CR) i++;
          if (i < n && bytes[i] === LF) i++;
        }
        return i;
      }
      if (i + 3 > n) return n;
      i += 3 + Math.max(1, bytes[i + 2]) * height;
    }
    return n;
  }

  const numberFormat = new Intl.NumberFormat('en-US');

  function chipText(p) {
    return p.kind === 'GM' ? `GM "${p.name}" ${numberFormat.format(p.size)} bytes`
      : `ES "${p.name}" soft font, ${numberFormat.format(p.size)} bytes`;
  }

  // ---- the editor ------------------------------------------------------------------------

  const textarea = $('editor');
  const cm = CodeMirror.fromTextArea(textarea, {
    lineNumbers: true,
    lineSeparator: '\n',
    gutters: ['krom-marks', 'CodeMirror-linenumbers'],
    tabSize: 8,
    indentWithTabs: true,
    smartIndent: false,
    electricChars: false,
    spellcheck: false,
    autocorrect: false,
    autocapitalize: false,
    placeholder: textarea.placeholder,
    extraKeys: { Enter: (ed) => ed.replaceSelection('\n') },
  });
  cm.getWrapperElement().id = 'code';

  let eol = 'crlf';
  let loaded = null;   // { name, bytes } of a stream too large for the text view
  let chips = [];      // { mark, payload } for each folded download
  let quiet = false;   // the editor's text is being set by the page itself

  function streamBytes() {
    return loaded ? loaded.bytes : textToBytes(cm.getValue(), eol);
  }

  function setText(text) {
    quiet = true;
    cm.setValue(text);
    cm.clearHistory();
    quiet = false;
    refreshChips();
  }

  // Folds every download of the stream into a chip; chips already in place stay.
  function refreshChips() {
    if (loaded) return;
    const text = cm.getValue();
    const bytes = textToBytes(text, eol);
    const payloads = findPayloads(bytes);
    const ends = [];
    for (const p of payloads) ends.push(p.start, p.end);
    const at = charsAt(text, eol, ends);
    const wanted = payloads.map((p, k) => ({ payload: p, from: at[2 * k], to: at[2 * k + 1] }))
      .filter((w) => w.to > w.from);
    const same = wanted.length === chips.length && wanted.every((w, k) => {
      const r = chips[k].mark.find();
      return r && cm.indexFromPos(r.from) === w.from && cm.indexFromPos(r.to) === w.to &&
        chipText(chips[k].payload) === chipText(w.payload);
    });
    if (same) return;
    for (const c of chips) c.mark.clear();
    chips = wanted.map((w) => makeChip(w.payload, w.from, w.to));
  }

  function makeChip(payload, from, to) {
    const remove = element('button', { type: 'button', class: 'chip-delete', title: 'Delete this download' }, '×');
    const replace = element('button', { type: 'button', class: 'chip-replace',
      title: payload.kind === 'GM' ? 'Replace the picture (PNG, JPEG, BMP or PCX), keeping its name' : 'Replace the soft font with a file holding its download' },
    'Replace…');
    const node = element('span', { class: 'chip', title: `${chipText(payload)}: the bytes are kept as they are` },
      element('span', { class: 'chip-text' }, chipText(payload)), replace, remove);
    const chip = { payload };
    chip.mark = cm.markText(cm.posFromIndex(from), cm.posFromIndex(to), {
      replacedWith: node, atomic: true, clearWhenEmpty: true, inclusiveLeft: false, inclusiveRight: false,
    });
    remove.addEventListener('click', () => {
      const r = chip.mark.find();
      if (r) cm.replaceRange('', r.from, r.to);
      cm.focus();
    });
    replace.addEventListener('click', () => {
      replacing = chip;
      $('replace-file').click();
    });
    return chip;
  }

  let replacing = null;
  $('replace-file').addEventListener('change', async (e) => {
    const file = e.target.files[0];
    e.target.value = '';
    const chip = replacing;
    replacing = null;
    if (!file || !chip) return;
    const r = chip.mark.find();
    if (!r) return;
    try {
      let bytes;
      const raw = new Uint8Array(await file.arrayBuffer());
      if (chip.payload.kind === 'GM') {
        const picture = /\.pcx$/i.test(file.name) || raw[0] === 0x0a ? raw : pcxOf(await pictureBits(file));
        bytes = concatBytes(ascii(`GM"${chip.payload.name}"${picture.length}`), eolBytes(), picture);
      } else {
        if (!(raw[0] === 0x45 && raw[1] === 0x53 && raw[2] === 0x22)) throw new Error('a soft font file starts with ES"');
        bytes = raw;
      }
      cm.replaceRange(bytesToText(bytes, eol), r.from, r.to);
      refreshChips();
      renderNow();
      setStatus(`${chipText(chip.payload).split(' ').slice(0, 2).join(' ')} replaced with ${file.name}`);
    } catch (err) {
      setStatus(`${file.name} could not replace the download: ${err.message}`, true);
    }
  });

  function eolBytes() {
    return eol === 'crlf' ? Uint8Array.of(CR, LF) : Uint8Array.of(LF);
  }

  function loadBytes(bytes, name) {
    for (const c of chips) c.mark.clear();
    chips = [];
    if (bytes.length > TEXT_LIMIT) {
      loaded = { name, bytes };
      setText('');
      cm.getWrapperElement().hidden = true;
      $('binary-text').textContent = `${name}: ${formatBytes(bytes.length)}, rendered as it is (too large to edit here).`;
      $('binary').hidden = false;
    } else {
      loaded = null;
      cm.getWrapperElement().hidden = false;
      $('binary').hidden = true;
      eol = lineEnds(bytes);
      eolSelect.value = eol;
      setText(bytesToText(bytes, eol));
      cm.setCursor({ line: 0, ch: 0 });
      cm.scrollTo(0, 0);
    }
    renderNow();
  }

  $('binary-clear').addEventListener('click', () => {
    loaded = null;
    $('binary').hidden = true;
    cm.getWrapperElement().hidden = false;
    setText('');
    cm.focus();
    renderNow();
  });

  // Selects editor line `line` (from 1) and scrolls it into view.
  function selectLine(line) {
    if (loaded || line < 1 || line > cm.lineCount()) return;
    const text = cm.getLine(line - 1);
    const end = text.endsWith(MARK_LF) ? text.length - 1 : text.length;
    cm.focus();
    cm.setSelection({ line: line - 1, ch: 0 }, { line: line - 1, ch: end });
    cm.scrollIntoView({ from: { line: Math.max(0, line - 4), ch: 0 }, to: { line: line + 2, ch: 0 } });
  }

  // Selects the editor line that holds byte `offset` of the stream.
  function selectLineAt(offset) {
    if (loaded) return;
    const at = charsAt(cm.getValue(), eol, [offset])[0];
    selectLine(cm.posFromIndex(at).line + 1);
  }

  // ---- the command under the cursor --------------------------------------------------------

  // Longest prefixes first: [prefix, what it is, how it is written]; a prefix ending in $ is
  // the whole line.
  const COMMANDS = [
    ['GM', 'store a graphic', 'GM"NAME"bytes, then the PCX picture'], ['GG', 'place a graphic', 'GG x,y,"NAME"'],
    ['GK', 'delete a graphic', 'GK"NAME" ("*": all)'], ['GI', 'list the graphics', 'GI'],
    ['ES', 'download a soft font', 'ES"n" and its glyph records'], ['EK', 'delete a soft font', 'EK"n" ("*": all)'],
    ['EI', 'list the soft fonts', 'EI'],
    ['FS', 'start storing a form', 'FS"NAME"'], ['FE', 'end of the form being stored', 'FE'],
    ['FR', 'recall a form', 'FR"NAME"'], ['FK', 'delete a form', 'FK"NAME" ("*": all)'], ['FI', 'list the forms', 'FI'],
    ['LO', 'black line', 'LO x,y,width,height'], ['LE', 'exclusive-or line', 'LE x,y,width,height'],
    ['LW', 'white line', 'LW x,y,width,height'],
    ['TD', 'date format', 'TD y4-mn-dd (y2 y4 me mn dd)'], ['TT', 'time format', 'TT h:m:s (+ for 12 hours)'],
    ['PA', 'print from inside a form', 'PA sets,copies'],
    ['ZT', 'print from the top', 'ZT'], ['ZB', 'print turned 180°', 'ZB'],
    ['A', 'text', 'A x,y,rotation,font,h,v,N|R,"data"'],
    ['B', 'barcode', 'B x,y,rotation,selector,narrow,wide,height,B|N,"data"'],
    ['b', '2-D barcode (M MaxiCode, P PDF417)', 'b x,y,M|P,...'],
    ['X', 'box', 'X x,y,thickness,x_end,y_end'],
    ['N$', 'clear the image buffer', 'N'], ['q', 'label width', 'q dots'], ['Q', 'label length', 'Q dots,gap[,offset]'],
    ['R', 'reference point', 'R x,y'], ['D', 'darkness', 'D 0-15'], ['S', 'speed', 'S n'],
    ['I', 'character set', 'I bits,set,country (8,0-8|A-F or 7,0-8)'], ['O', 'hardware options', 'O[D|C|N...]'],
    ['Y', 'serial settings', 'Y baud,parity,data,stop'], ['J', 'back-feed', 'J|JF|JB'], ['U', 'configuration', 'U|UN|US'],
    ['P', 'print', 'P sets[,copies]'], ['?$', 'the recalled form\'s data follows', '?'],
    ['V', 'define a variable', 'Vnn,length,L|R|C|N,"prompt"'], ['C', 'define a counter', 'Cn,length,L|R|C|N,+step,"prompt"'],
  ];

  function commandOf(line) {
    const t = line.replace(/^[ \t]+/, '').replace(/[\u240d\u240a]+$/, '');
    if (!t) return null;
    for (const [prefix, name, syntax] of COMMANDS) {
      const whole = prefix.endsWith('$');
      const p = whole ? prefix.slice(0, -1) : prefix;
      if (whole ? t === p : t.startsWith(p)) return { code: p, name, syntax };
    }
    return { code: t.slice(0, 12), name: 'no command the printer knows', syntax: '' };
  }

  function showCursor() {
    const line = cm.getCursor().line;
    const c = commandOf(cm.getLine(line) || '');
    const info = $('cursor');
    info.replaceChildren(`Line ${line + 1}`);
    if (c) info.append(': ', element('strong', {}, `${c.code} ${c.name}`), c.syntax ? ` · ${c.syntax}` : '');
    outlineLine(line + 1);
  }

  // Text pasted or dropped in keeps its lines: a CR LF or a lone CR in it is a line break, as
  // it was for a plain text field (a CR of the stream is written as U+240D).
  cm.on('beforeChange', (ed, change) => {
    if (!change.update || !change.text.some((l) => l.includes('\r'))) return;
    change.update(change.from, change.to, change.text.join('\n').replace(/\r\n?/g, '\n').split('\n'));
  });
  cm.on('cursorActivity', showCursor);
  cm.on('change', () => {
    if (quiet) return;
    renderSoon();
  });

  // ---- rendering -----------------------------------------------------------------------

  let timer = 0;
  let inFlight = null;
  let generation = 0;
  let zoom = 'fit';
  let cards = [];      // { label, img, sheet, paper, grid, top, left, outlines, pos }

  function setStatus(text, bad) {
    status.textContent = text;
    status.classList.toggle('bad', !!bad);
  }

  function formatBytes(n) {
    if (n < 1024) return `${n} bytes`;
    if (n < 1 << 20) return `${(n / 1024).toFixed(1)} KB`;
    return `${(n / (1 << 20)).toFixed(1)} MB`;
  }

  function renderSoon() {
    clearTimeout(timer);
    timer = setTimeout(render, 300);
  }

  function renderNow() {
    clearTimeout(timer);
    render();
  }

  // The label size asked for, in dots at the chosen resolution; 0 where none is given.
  function sizeDots(input) {
    const v = Number(input.value);
    if (!input.value || !(v > 0)) return 0;
    const dpi = Number(dpiSelect.value);
    const unit = $('unit').value;
    return Math.max(1, Math.round(unit === 'dots' ? v : unit === 'mm' ? v / 25.4 * dpi : v * dpi));
  }

  function renderUrl(extra) {
    const q = new URLSearchParams({ dpi: dpiSelect.value });
    const w = sizeDots($('width')), l = sizeDots($('length'));
    if (w) q.set('width', String(w));
    if (l) q.set('length', String(l));
    for (const [k, v] of Object.entries(extra || {})) q.set(k, v);
    return `/render?${q}`;
  }

  async function render() {
    if (!loaded) refreshChips();
    const body = streamBytes();
    if (inFlight) inFlight.abort();
    const controller = new AbortController();
    inFlight = controller;
    const mine = ++generation;
    setStatus('Rendering…');
    let answer, ok;
    try {
      const res = await fetch(renderUrl(), {
        method: 'POST', body, signal: controller.signal,
        headers: { 'Content-Type': 'application/octet-stream', Accept: 'application/json' },
      });
      ok = res.ok;
      try {
        answer = await res.json();
      } catch (e) {
        answer = { error: `The printer answered HTTP ${res.status}.`, labels: [], messages: [] };
        ok = false;
      }
    } catch (e) {
      if (e.name === 'AbortError') return;
      if (mine === generation) {
        inFlight = null;
        showNoAnswer(e.message);
      }
      return;
    }
    if (mine !== generation) return;
    inFlight = null;
    showRender(answer, body.length, ok && !answer.error);
  }

  // The server is gone: nothing the page shows may claim the printer understood the stream.
  function showNoAnswer(why) {
    $('messages').replaceChildren();
    $('message-count').textContent = '';
    cm.clearGutter('krom-marks');
    setStatus(`The printer did not answer (${why}).`, true);
  }

  function element(tag, attributes, ...children) {
    const e = document.createElement(tag);
    for (const [k, v] of Object.entries(attributes || {})) {
      if (k === 'class') e.className = v; else if (k in e && k !== 'list') e[k] = v; else e.setAttribute(k, v);
    }
    for (const c of children) if (c !== null && c !== undefined) e.append(c);
    return e;
  }

  function plural(n, word) {
    return `${n} ${word}${n === 1 ? '' : 's'}`;
  }

  function showRender(answer, size, succeeded) {
    const labels = answer.labels || [];
    const messages = answer.messages || [];
    const error = $('error');
    error.hidden = !answer.error;
    error.textContent = answer.error || '';

    const list = $('messages');
    list.replaceChildren();
    cm.clearGutter('krom-marks');
    const marks = new Map();
    for (const m of messages) {
      const kind = m.warning ? 'warning' : 'error';
      const button = element('button', { type: 'button', title: 'Select this line in the editor' },
        element('span', { class: 'where' }, `line ${m.line}`), m.warning ? ' (warning)' : '', `: ${m.text}`);
      button.dataset.offset = m.offset;
      button.dataset.line = m.line;
      button.addEventListener('click', () => selectLineAt(Number(m.offset)));
      list.append(element('li', { class: kind }, button));
      const line = (m.line || 1) - 1;
      const mark = marks.get(line) || { kind, texts: [], offset: m.offset };
      if (kind === 'error') mark.kind = 'error';
      mark.texts.push(m.text);
      marks.set(line, mark);
    }
    if (!loaded) {
      for (const [line, mark] of marks) {
        const dot = element('span', { class: `gutter-mark ${mark.kind}`, title: mark.texts.join('\n') });
        dot.addEventListener('mousedown', (e) => { e.preventDefault(); selectLine(line + 1); });
        cm.setGutterMarker(Math.min(line, cm.lineCount() - 1), 'krom-marks', dot);
      }
    }
    if (!messages.length && succeeded) list.append(element('li', { class: 'none' }, 'No messages: the printer understood every line.'));
    $('message-count').textContent = messages.length ? `(${messages.length})` : '';

    const view = $('labels');
    view.replaceChildren();
    cards = labels.map((l, i) => labelCard(l, i));
    for (const c of cards) view.append(c.figure);
    if (!labels.length) view.append(element('p', { class: 'empty' }, size ? 'The stream prints no label (a P line prints the label).' : 'Nothing to render yet.'));
    $('label-count').textContent = labels.length ? `(${labels.length})` : '';
    applyView();
    showCursor();
    const took = answer.milliseconds !== undefined ? `, ${answer.milliseconds} ms` : '';
    setStatus(`${plural(labels.length, 'label')}, ${plural(messages.length, 'message')} from ${formatBytes(size)}${took}`,
      !!answer.error);
  }

  function labelCard(l, i) {
    const number = String(i + 1).padStart(4, '0');
    const img = element('img', { alt: `Label ${i + 1}: ${l.summary}`, draggable: false });
    if (l.png) img.src = l.png;
    const grid = element('div', { class: 'grid', hidden: true });
    const top = element('canvas', { class: 'ruler top', hidden: true });
    const left = element('canvas', { class: 'ruler left', hidden: true });
    const sheet = element('div', { class: 'sheet' }, img, grid, top, left);
    const paper = element('div', { class: 'paper' }, sheet);
    const pos = element('span', { class: 'pos' });
    const inches = `${(l.width / l.dpi).toFixed(2)} × ${(l.height / l.dpi).toFixed(2)} in`;
    const caption = element('figcaption', {},
      element('strong', {}, `Label ${i + 1}`), ` · ${l.width} × ${l.height} dots (${inches} at ${l.dpi} dpi)`,
      l.turned ? ' · turned 180°' : null, ' · ',
      l.png ? element('a', { href: l.png, download: `label-${number}.png` }, 'Download PNG') : 'PNG no longer kept',
      ' ', pos,
      element('p', { class: 'summary' }, l.summary));
    const counters = Object.entries(l.counters || {});
    if (counters.length) caption.append(element('p', { class: 'summary' }, 'Counters: ' + counters.map(([k, v]) => `${k} = ${v}`).join(', ')));
    if (l.items && l.items.length) {
      const items = element('ul');
      for (const it of l.items) {
        items.append(element('li', {}, `${it.command} at ${it.x},${it.y} (${it.width} × ${it.height})${it.text ? ': ' + it.text : ''}`));
      }
      caption.append(element('details', {}, element('summary', {}, `${plural(l.items.length, 'field')} drawn`), items));
    }
    const figure = element('figure', { class: 'label' }, paper, caption);
    figure.dataset.index = i;
    const card = { label: l, img, sheet, paper, grid, top, left, pos, figure, outlines: [], scale: 1 };

    img.addEventListener('mousemove', (e) => showPosition(card, e));
    img.addEventListener('mouseleave', () => { card.pos.textContent = ''; $('pos').textContent = ''; });
    img.addEventListener('click', (e) => {
      const it = fieldAt(card, e);
      if (it) selectLine(it.line);
    });
    sheet.addEventListener('dragover', (e) => {
      if (!hasPicture(e.dataTransfer)) return;
      e.preventDefault();
      e.stopPropagation();
      e.dataTransfer.dropEffect = 'copy';
      sheet.classList.add('drop-target');
    });
    sheet.addEventListener('dragleave', () => sheet.classList.remove('drop-target'));
    sheet.addEventListener('drop', (e) => {
      sheet.classList.remove('drop-target');
      const file = [...e.dataTransfer.files].find(isPicture);
      if (!file) return;
      e.preventDefault();
      e.stopPropagation();
      dropPicture(card, file, labelPoint(card, e));
    });
    return card;
  }

  // ---- the view: zoom, turn, grid, rulers, outlines -----------------------------------------

  const rotateSelect = $('rotate');

  // Fit: the label fits the column (and its height most of the window); 1:1 puts one dot on
  // one screen pixel; 2x on two. The aspect is the label's own in every zoom; below one dot a
  // screen pixel the picture is smoothed, from there up every dot shows as a crisp square.
  function applyView() {
    const view = $('view');
    const rulers = $('rulers').checked;
    const pad = rulers ? 18 : 0;
    const room = Math.max(100, view.clientWidth - 30 - pad);
    const tall = Math.max(100, window.innerHeight * 0.85 - pad);
    const ratio = window.devicePixelRatio || 1;
    const turn = Number(rotateSelect.value);
    const across = turn % 180 !== 0;
    for (const c of cards) {
      const w = c.label.width, h = c.label.height;
      const rw = across ? h : w, rh = across ? w : h;
      const scale = zoom === 'fit' ? Math.min(room / rw, tall / rh) : Number(zoom) / ratio;
      const dw = Math.max(1, Math.round(w * scale)), dh = Math.max(1, Math.round(h * scale));
      c.scale = dw / w;
      c.img.width = dw;
      c.img.height = dh;
      c.img.classList.toggle('crisp', dw * ratio >= w - 0.5);
      c.sheet.style.width = `${dw}px`;
      c.sheet.style.height = `${dh}px`;
      c.sheet.style.transform = turn === 90 ? `translate(${dh}px, 0) rotate(90deg)`
        : turn === 180 ? `translate(${dw}px, ${dh}px) rotate(180deg)`
          : turn === 270 ? `translate(0, ${dw}px) rotate(270deg)` : '';
      c.paper.classList.toggle('ruled', rulers);
      c.paper.style.width = `${(across ? dh : dw) + pad}px`;
      c.paper.style.height = `${(across ? dw : dh) + pad}px`;
      drawGrid(c);
      drawRulers(c, rulers);
      drawOutlines(c);
    }
  }

  function dotsPerMm(c) {
    return c.label.dpi / 25.4;
  }

  function drawGrid(c) {
    const on = $('grid').checked;
    c.grid.hidden = !on;
    if (!on) return;
    const five = 5 * dotsPerMm(c) * c.scale, ten = 2 * five;
    const line = (color, dir) => `linear-gradient(to ${dir}, ${color} 1px, transparent 1px)`;
    c.grid.style.backgroundImage = [line('rgba(31,111,235,.45)', 'right'), line('rgba(31,111,235,.45)', 'bottom'),
      line('rgba(31,111,235,.18)', 'right'), line('rgba(31,111,235,.18)', 'bottom')].join(', ');
    c.grid.style.backgroundSize = `${ten}px ${ten}px, ${ten}px ${ten}px, ${five}px ${five}px, ${five}px ${five}px`;
  }

  function drawRulers(c, on) {
    c.top.hidden = c.left.hidden = !on;
    if (!on) return;
    const ratio = window.devicePixelRatio || 1;
    const dw = c.img.width, dh = c.img.height;
    const mm = dotsPerMm(c) * c.scale;   // screen pixels a millimetre
    const step = mm >= 4 ? 1 : mm >= 1.2 ? 5 : 10;
    const every = mm >= 2 ? 10 : mm >= 0.6 ? 50 : 100;
    for (const [canvas, length, horizontal] of [[c.top, dw, true], [c.left, dh, false]]) {
      canvas.style.width = `${horizontal ? length : 18}px`;
      canvas.style.height = `${horizontal ? 18 : length}px`;
      canvas.width = Math.round((horizontal ? length : 18) * ratio);
      canvas.height = Math.round((horizontal ? 18 : length) * ratio);
      const g = canvas.getContext('2d');
      g.scale(ratio, ratio);
      g.fillStyle = '#5b6672';
      g.strokeStyle = '#5b6672';
      g.font = '9px system-ui, sans-serif';
      g.lineWidth = 1;
      g.beginPath();
      for (let m = 0; m * mm <= length; m += step) {
        const at = Math.round(m * mm) + 0.5;
        const tick = m % every === 0 ? 10 : m % 10 === 0 ? 7 : m % 5 === 0 ? 5 : 3;
        if (horizontal) { g.moveTo(at, 18); g.lineTo(at, 18 - tick); } else { g.moveTo(18, at); g.lineTo(18 - tick, at); }
        if (m % every === 0 && m > 0) {
          if (horizontal) g.fillText(String(m), at + 2, 8);
          else { g.save(); g.translate(8, at + 2); g.rotate(Math.PI / 2); g.fillText(String(m), 0, 0); g.restore(); }
        }
      }
      g.stroke();
    }
  }

  // An item's area on the picture, in dots: a label printed turned (Z B) has its fields turned too.
  function pictureArea(c, it) {
    const l = c.label;
    if (!l.turned) return { x: it.x, y: it.y, w: it.width, h: it.height };
    return { x: l.width - it.x - it.width, y: l.height - it.y - it.height, w: it.width, h: it.height };
  }

  let outlined = 0;   // the editor line whose fields are outlined

  function outlineLine(line) {
    outlined = line;
    for (const c of cards) drawOutlines(c);
  }

  function drawOutlines(c) {
    for (const o of c.outlines) o.remove();
    c.outlines = [];
    for (const it of c.label.items || []) {
      if (it.line !== outlined || it.width <= 0 || it.height <= 0) continue;
      const a = pictureArea(c, it);
      const o = element('div', { class: 'outline' });
      o.dataset.line = it.line;
      o.style.left = `${a.x * c.scale}px`;
      o.style.top = `${a.y * c.scale}px`;
      o.style.width = `${Math.max(1, a.w * c.scale)}px`;
      o.style.height = `${Math.max(1, a.h * c.scale)}px`;
      c.sheet.append(o);
      c.outlines.push(o);
    }
  }

  // The dot of the picture under the mouse (offsetX/Y are in the picture's own turned frame).
  function picturePoint(c, e) {
    const x = Math.floor(e.offsetX / c.scale), y = Math.floor(e.offsetY / c.scale);
    return { x: Math.min(c.label.width - 1, Math.max(0, x)), y: Math.min(c.label.height - 1, Math.max(0, y)) };
  }

  // The same in the label's own dots, where the commands place their fields.
  function labelPoint(c, e) {
    const p = picturePoint(c, e);
    return c.label.turned ? { x: c.label.width - 1 - p.x, y: c.label.height - 1 - p.y } : p;
  }

  function showPosition(c, e) {
    const p = labelPoint(c, e);
    const mm = (d) => (d / dotsPerMm(c)).toFixed(1);
    const text = `x ${p.x}, y ${p.y} dots · ${mm(p.x)} × ${mm(p.y)} mm`;
    c.pos.textContent = text;
    $('pos').textContent = `Label ${Number(c.figure.dataset.index) + 1}: ${text}`;
  }

  // The smallest field drawn under the mouse.
  function fieldAt(c, e) {
    const p = picturePoint(c, e);
    let best = null;
    for (const it of c.label.items || []) {
      const a = pictureArea(c, it);
      if (p.x < a.x || p.y < a.y || p.x >= a.x + a.w || p.y >= a.y + a.h) continue;
      if (!best || a.w * a.h < best.width * best.height) best = it;
    }
    return best;
  }

  for (const button of document.querySelectorAll('.zoom button')) {
    button.addEventListener('click', () => {
      zoom = button.dataset.zoom;
      for (const b of document.querySelectorAll('.zoom button')) b.setAttribute('aria-pressed', String(b === button));
      applyView();
    });
  }
  window.addEventListener('resize', () => { if (zoom === 'fit') applyView(); });
  for (const id of ['rotate', 'grid', 'rulers']) $(id).addEventListener('change', applyView);

  dpiSelect.addEventListener('change', renderNow);
  eolSelect.addEventListener('change', () => {
    // The same bytes, written with the other line end: the text is made anew from them.
    const bytes = streamBytes();
    eol = eolSelect.value;
    if (!loaded) {
      const cursor = cm.getCursor();
      setText(bytesToText(bytes, eol));
      cm.setCursor(cursor);
    }
    renderNow();
  });
  for (const id of ['width', 'length']) for (const ev of ['input', 'change']) $(id).addEventListener(ev, renderSoon);
  let unit = $('unit').value;
  $('unit').addEventListener('change', () => {
    // The size stays; only the numbers change to the new unit.
    const dpi = Number(dpiSelect.value);
    const toDots = { in: dpi, mm: dpi / 25.4, dots: 1 };
    const next = $('unit').value;
    for (const id of ['width', 'length']) {
      const input = $(id);
      if (!input.value) continue;
      const v = Number(input.value) * toDots[unit] / toDots[next];
      input.value = String(next === 'dots' ? Math.round(v) : Math.round(v * 100) / 100);
    }
    $('width').placeholder = next === 'in' ? '4' : next === 'mm' ? '101.6' : String(4 * dpi);
    $('length').placeholder = next === 'in' ? '6' : next === 'mm' ? '152.4' : String(6 * dpi);
    unit = next;
    renderNow();
  });

  // ---- pictures dropped on a label ---------------------------------------------------------

  const PICTURE_TYPES = ['image/png', 'image/jpeg', 'image/bmp', 'image/x-ms-bmp'];

  function isPicture(file) {
    return PICTURE_TYPES.includes(file.type) || /\.(png|jpe?g|bmp)$/i.test(file.name);
  }

  function hasPicture(dt) {
    return [...(dt.items || [])].some((i) => i.kind === 'file' && (PICTURE_TYPES.includes(i.type) || i.type === ''));
  }

  // The picture in black and white, at most max dots across and down: dots darker than
  // mid-grey are black (threshold), or the grey is spread over the dots around (dithering).
  async function pictureBits(file, maxW, maxH) {
    const bitmap = await createImageBitmap(file);
    const scale = Math.min(1, (maxW || Infinity) / bitmap.width, (maxH || Infinity) / bitmap.height);
    const w = Math.max(1, Math.round(bitmap.width * scale)), h = Math.max(1, Math.round(bitmap.height * scale));
    const canvas = element('canvas', { width: w, height: h });
    const g = canvas.getContext('2d', { willReadFrequently: true });
    g.fillStyle = '#fff';
    g.fillRect(0, 0, w, h);
    g.drawImage(bitmap, 0, 0, w, h);
    bitmap.close();
    const rgba = g.getImageData(0, 0, w, h).data;
    const grey = new Float32Array(w * h);
    for (let i = 0; i < w * h; i++) grey[i] = 0.299 * rgba[4 * i] + 0.587 * rgba[4 * i + 1] + 0.114 * rgba[4 * i + 2];
    const black = new Uint8Array(w * h);
    const dither = $('dither').value === 'dither';
    for (let y = 0; y < h; y++) {
      for (let x = 0; x < w; x++) {
        const i = y * w + x;
        const v = grey[i];
        const on = v < 128;
        black[i] = on ? 1 : 0;
        if (!dither) continue;
        const err = v - (on ? 0 : 255);   // Floyd and Steinberg's weights
        if (x + 1 < w) grey[i + 1] += err * 7 / 16;
        if (y + 1 < h) {
          if (x > 0) grey[i + w - 1] += err * 3 / 16;
          grey[i + w] += err * 5 / 16;
          if (x + 1 < w) grey[i + w + 1] += err / 16;
        }
      }
    }
    return { width: w, height: h, black };
  }

  // A 1-bit PCX picture (version 5, run-length encoded; a 1 bit is white), as the printer stores.
  function pcxOf(p) {
    const stride = ((p.width + 7) >> 3) + (((p.width + 7) >> 3) & 1);
    const header = new Uint8Array(128);
    const put16 = (at, v) => { header[at] = v & 0xff; header[at + 1] = (v >> 8) & 0xff; };
    header[0] = 0x0a; header[1] = 5; header[2] = 1; header[3] = 1;
    put16(8, p.width - 1); put16(10, p.height - 1); put16(12, 203); put16(14, 203);
    header[19] = header[20] = header[21] = 0xff;   // palette: 0 black, 1 white
    header[65] = 1; put16(66, stride); put16(68, 1);
    const body = [];
    const row = new Uint8Array(stride);
    for (let y = 0; y < p.height; y++) {
      row.fill(0xff);
      for (let x = 0; x < p.width; x++) if (p.black[y * p.width + x]) row[x >> 3] &= ~(0x80 >> (x & 7));
      for (let i = 0; i < stride;) {
        let run = 1;
        while (i + run < stride && row[i + run] === row[i] && run < 63) run++;
        if (run > 1 || row[i] >= 0xc0) body.push(0xc0 | run);
        body.push(row[i]);
        i += run;
      }
    }
    return concatBytes(header, Uint8Array.from(body));
  }

  // A graphic name the stream does not use yet.
  function freshName(bytes) {
    const text = new TextDecoder('latin1').decode(bytes);
    for (let k = 1; ; k++) if (!text.includes(`"IMG${k}"`)) return `IMG${k}`;
  }

  // The picture becomes a stored graphic placed at the drop point: GM and GG go in before the
  // P line that printed this label.
  async function dropPicture(c, file, at) {
    if (loaded) {
      setStatus('Pictures go into streams the editor shows; this one is too large to edit.', true);
      return;
    }
    try {
      const picture = await pictureBits(file, c.label.width - at.x, c.label.height - at.y);
      const pcx = pcxOf(picture);
      const bytes = streamBytes();
      const name = freshName(bytes);
      const text = cm.getValue();
      const before = Math.min(c.label.offset, bytes.length);
      const where = charsAt(text, eol, [before])[0];
      const end = eolBytes();
      const insert = concatBytes(ascii(`GM"${name}"${pcx.length}`), end, pcx, ascii(`GG${at.x},${at.y},"${name}"`), end);
      const pos = cm.posFromIndex(where);
      cm.replaceRange(bytesToText(insert, eol), pos);
      refreshChips();
      renderNow();
      setStatus(`${file.name}: ${picture.width} × ${picture.height} dots placed at ${at.x},${at.y} as "${name}"`);
    } catch (e) {
      setStatus(`${file.name} could not be read as a picture: ${e.message}`, true);
    }
  }

  // ---- permalink and PDF -------------------------------------------------------------------

  async function pipe(bytes, transform) {
    const stream = new Blob([bytes]).stream().pipeThrough(transform);
    return new Uint8Array(await new Response(stream).arrayBuffer());
  }

  function base64url(bytes) {
    let s = '';
    for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(s).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
  }

  function unbase64url(text) {
    const s = atob(text.replace(/-/g, '+').replace(/_/g, '/'));
    return Uint8Array.from(s, (c) => c.charCodeAt(0));
  }

  $('permalink').addEventListener('click', async () => {
    const bytes = streamBytes();
    if (bytes.length > LINK_LIMIT) {
      setStatus(`A link holds streams up to 64 KB; this one is ${formatBytes(bytes.length)}.`, true);
      return;
    }
    const q = new URLSearchParams({ dpi: dpiSelect.value, eol });
    if ($('width').value) q.set('width', $('width').value);
    if ($('length').value) q.set('length', $('length').value);
    if ($('width').value || $('length').value) q.set('unit', $('unit').value);
    q.set('s', base64url(await pipe(bytes, new CompressionStream('deflate-raw'))));
    const link = `${location.origin}${location.pathname}#${q}`;
    history.replaceState(null, '', link);
    let copied = '';
    try {
      await navigator.clipboard.writeText(link);
      copied = ' and copied';
    } catch (e) { /* the address bar has it */ }
    setStatus(`The link to this stream is in the address bar${copied} (${numberFormat.format(link.length)} characters).`);
  });

  async function openLink() {
    const q = new URLSearchParams(location.hash.slice(1));
    if (!q.has('s')) return false;
    try {
      const bytes = await pipe(unbase64url(q.get('s')), new DecompressionStream('deflate-raw'));
      if (q.has('dpi')) dpiSelect.value = q.get('dpi');
      if (q.has('unit')) { $('unit').value = q.get('unit'); unit = $('unit').value; }
      $('width').value = q.get('width') || '';
      $('length').value = q.get('length') || '';
      loadBytes(bytes, 'link');
      if (q.get('eol') === 'lf' || q.get('eol') === 'crlf') {
        eolSelect.value = q.get('eol');
        if (eolSelect.value !== eol) eolSelect.dispatchEvent(new Event('change'));
      }
      return true;
    } catch (e) {
      setStatus(`The link's stream could not be read: ${e.message}`, true);
      return false;
    }
  }
  window.addEventListener('hashchange', openLink);

  $('pdf').addEventListener('click', async () => {
    const body = streamBytes();
    setStatus('Making the PDF…');
    try {
      const res = await fetch(renderUrl({ rotate: rotateSelect.value }), {
        method: 'POST', body, headers: { 'Content-Type': 'application/octet-stream', Accept: 'application/pdf' },
      });
      const type = res.headers.get('Content-Type') || '';
      if (!res.ok || !type.startsWith('application/pdf')) {
        let why = `HTTP ${res.status}`;
        try { why = (await res.json()).error || (res.ok ? 'the printer answered no PDF' : why); } catch (e) { /* keep it */ }
        setStatus(`No PDF: ${why}`, true);
        return;
      }
      const blob = await res.blob();
      const url = URL.createObjectURL(blob);
      const a = element('a', { href: url, download: 'labels.pdf', hidden: true });
      document.body.append(a);
      a.click();
      a.remove();
      setTimeout(() => URL.revokeObjectURL(url), 60000);
      setStatus(`labels.pdf: ${formatBytes(blob.size)}`);
    } catch (e) {
      setStatus(`No PDF: the printer did not answer (${e.message}).`, true);
    }
  });

  // ---- loading streams -------------------------------------------------------------------

  async function fetchBytes(url) {
    const res = await fetch(url);
    if (!res.ok) {
      let text = `HTTP ${res.status}`;
      try { text = (await res.json()).error || text; } catch (e) { /* keep the status */ }
      throw new Error(text);
    }
    return new Uint8Array(await res.arrayBuffer());
  }

  $('example').addEventListener('click', async () => {
    try {
      loadBytes(await fetchBytes('/example.prn'), 'shipping_label.prn');
    } catch (e) {
      setStatus(`The example did not load: ${e.message}`, true);
    }
  });

  async function openFile(file) {
    if (!file) return;
    try {
      loadBytes(new Uint8Array(await file.arrayBuffer()), file.name);
    } catch (e) {
      setStatus(`${file.name} could not be read: ${e.message}`, true);
    }
  }

  $('file').addEventListener('change', (e) => {
    openFile(e.target.files[0]);
    e.target.value = '';
  });

  const drop = $('drop');
  let depth = 0;
  drop.addEventListener('dragenter', (e) => { e.preventDefault(); depth++; drop.classList.add('over'); });
  drop.addEventListener('dragleave', () => { if (--depth <= 0) { depth = 0; drop.classList.remove('over'); } });
  drop.addEventListener('dragover', (e) => { e.preventDefault(); e.dataTransfer.dropEffect = 'copy'; });
  // Capture: the editor would otherwise take the file as text.
  drop.addEventListener('drop', (e) => {
    depth = 0;
    drop.classList.remove('over');
    if (e.dataTransfer.files.length) {
      e.preventDefault();
      e.stopPropagation();
      const file = e.dataTransfer.files[0];
      if (isPicture(file)) setStatus('Drop a picture on a label: it is placed where it is dropped.', true);
      else openFile(file);
    }
  }, true);
  // A file dropped beside the editor is not opened by the browser in place of the page.
  window.addEventListener('dragover', (e) => e.preventDefault());
  window.addEventListener('drop', (e) => e.preventDefault());

  // ---- the live printer ------------------------------------------------------------------

  const seenJobs = new Set();
  // A card shows the first labels of its job; the page shows the newest jobs.
  const MAX_THUMBS = 12;
  const MAX_JOBS = 200;

  function jobCard(job) {
    const when = new Date(job.time * 1000);
    const open = element('button', { type: 'button', title: 'Load this job into the editor to change and render it' }, 'Open in editor');
    open.disabled = !job.stream;
    open.addEventListener('click', async () => {
      try {
        loadBytes(await fetchBytes(job.stream), `job-${job.id}.prn`);
      } catch (e) {
        setStatus(`Job ${job.id} could not be opened: ${e.message}`, true);
      }
    });
    const header = element('header', {},
      element('time', { dateTime: job.time_text, title: job.time_text }, when.toLocaleTimeString()),
      element('span', { class: 'peer' }, `from ${job.peer}`),
      element('span', {}, `${plural(job.labels.length, 'label')}, ${formatBytes(job.bytes)}`), open);
    const thumbs = element('div', { class: 'thumbs' });
    job.labels.slice(0, MAX_THUMBS).forEach((l, i) => {
      // 150 dots high, or narrower for a wide label: the card's width is the limit (style.css).
      const h = 150, w = Math.max(1, Math.round(h * l.width / l.height));
      if (!l.png) return;
      thumbs.append(element('a', { href: l.png, download: `job-${job.id}-label-${String(i + 1).padStart(4, '0')}.png`, title: l.summary },
        element('img', { src: l.png, width: w, height: h, alt: `Label ${i + 1}: ${l.summary}` })));
    });
    if (job.labels.length > MAX_THUMBS) {
      thumbs.append(element('span', { class: 'more' }, `and ${job.labels.length - MAX_THUMBS} more: open the job to see them all`));
    }
    const card = element('li', { class: 'job fresh' }, header, thumbs);
    card.dataset.job = job.id;
    if (job.stream) card.dataset.stream = job.stream;
    if (job.messages.length) card.append(element('p', { class: 'warn' }, `${plural(job.messages.length, 'message')}: ${job.messages[0].text}${job.messages.length > 1 ? ' …' : ''}`));
    if (job.error) card.append(element('p', { class: 'warn' }, job.error));
    return card;
  }

  function startLive(address) {
    $('live').hidden = false;
    $('main').classList.add('with-live');
    $('live-address').textContent = address;
    $('live-hint').textContent = `Print to socket://${address} and the labels show here, newest first.`;
    const jobs = $('jobs');
    const events = new EventSource('/events');
    events.addEventListener('job', (e) => {
      const job = JSON.parse(e.data);
      if (seenJobs.has(job.id)) return;
      seenJobs.add(job.id);
      jobs.prepend(jobCard(job));
      while (jobs.children.length > MAX_JOBS) jobs.lastElementChild.remove();
    });
    events.addEventListener('error', () => { $('live-address').textContent = `${address} (reconnecting…)`; });
    events.addEventListener('open', () => { $('live-address').textContent = address; });
  }

  // ---- start -----------------------------------------------------------------------------

  (async () => {
    try {
      const res = await fetch('/info');
      const info = await res.json();
      dpiSelect.value = String(info.dpi);
      if (info.live) startLive(info.live);
    } catch (e) {
      setStatus('The printer did not answer.', true);
    }
    document.body.dataset.ready = 'true';
    if (!(await openLink())) render();
    showCursor();
  })();
})();
