// The virtual printer's page: an editor for a command stream, the labels it prints, and the
// jobs the live printer takes. Everything talks to the server that served this file.
'use strict';

(() => {
  const $ = (id) => document.getElementById(id);
  const editor = $('editor');
  const dpiSelect = $('dpi');
  const eolSelect = $('eol');
  const status = $('status');

  // ---- the stream and the editor's text -------------------------------------------------
  //
  // A text area cannot hold a CR (its value turns CR LF into LF), a NUL or most control bytes,
  // yet a command stream is bytes and every byte matters. The editor therefore shows the stream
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

  // Calls emit(byte) for every byte the text stands for and returns nothing; emit is told the
  // index of the character each byte comes from.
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

  // The editor character that holds the stream's byte `offset`.
  function charAtOffset(text, mode, offset) {
    let at = 0, found = -1;
    try {
      walkText(text, mode, (b, i) => {
        if (at++ === offset) { found = i; throw walkText; }
      });
    } catch (e) {
      if (e !== walkText) throw e;
    }
    return found < 0 ? text.length : found;
  }

  // Which line end a loaded stream mostly uses.
  function lineEnds(bytes) {
    let crlf = 0, lf = 0;
    for (let i = 0; i < bytes.length; i++) {
      if (bytes[i] === LF) { if (i > 0 && bytes[i - 1] === CR) crlf++; else lf++; }
    }
    return lf > crlf ? 'lf' : 'crlf';
  }

  let eol = 'crlf';
  let loaded = null;   // { name, bytes } of a stream too large for the text view

  function streamBytes() {
    return loaded ? loaded.bytes : textToBytes(editor.value, eol);
  }

  function loadBytes(bytes, name) {
    if (bytes.length > TEXT_LIMIT) {
      loaded = { name, bytes };
      editor.value = '';
      editor.disabled = true;
      $('binary-text').textContent = `${name}: ${formatBytes(bytes.length)}, rendered as it is (too large to edit here).`;
      $('binary').hidden = false;
    } else {
      loaded = null;
      editor.disabled = false;
      $('binary').hidden = true;
      eol = lineEnds(bytes);
      eolSelect.value = eol;
      editor.value = bytesToText(bytes, eol);
      editor.setSelectionRange(0, 0);
      editor.scrollTop = 0;
    }
    renderNow();
  }

  $('binary-clear').addEventListener('click', () => {
    loaded = null;
    $('binary').hidden = true;
    editor.disabled = false;
    editor.value = '';
    editor.focus();
    renderNow();
  });

  // Selects the editor line that holds byte `offset` of the stream and scrolls it into view.
  function selectLineAt(offset) {
    if (loaded) return;
    const text = editor.value;
    const at = charAtOffset(text, eol, offset);
    const start = at > 0 ? text.lastIndexOf('\n', at - 1) + 1 : 0;
    let end = text.indexOf('\n', at);
    if (end < 0) end = text.length;
    if (end > start && text[end - 1] === MARK_LF) end--;
    editor.focus();
    editor.setSelectionRange(start, end);
    const lineHeight = parseFloat(getComputedStyle(editor).lineHeight) || 18;
    let line = 0;
    for (let i = text.indexOf('\n'); i >= 0 && i < start; i = text.indexOf('\n', i + 1)) line++;
    editor.scrollTop = Math.max(0, (line - 3) * lineHeight);
  }

  // ---- rendering -----------------------------------------------------------------------

  let timer = 0;
  let inFlight = null;
  let generation = 0;
  let zoom = 'fit';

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

  async function render() {
    const body = streamBytes();
    const dpi = dpiSelect.value;
    if (inFlight) inFlight.abort();
    const controller = new AbortController();
    inFlight = controller;
    const mine = ++generation;
    setStatus('Rendering…');
    let answer;
    try {
      const res = await fetch(`/render?dpi=${dpi}`, {
        method: 'POST', body, signal: controller.signal,
        headers: { 'Content-Type': 'application/octet-stream' },
      });
      try {
        answer = await res.json();
      } catch (e) {
        answer = { error: `The printer answered HTTP ${res.status}.`, labels: [], messages: [] };
      }
    } catch (e) {
      if (e.name === 'AbortError') return;
      if (mine === generation) setStatus(`The printer did not answer (${e.message}).`, true);
      return;
    }
    if (mine !== generation) return;
    inFlight = null;
    showRender(answer, body.length);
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

  function showRender(answer, size) {
    const labels = answer.labels || [];
    const messages = answer.messages || [];
    const error = $('error');
    error.hidden = !answer.error;
    error.textContent = answer.error || '';

    const list = $('messages');
    list.replaceChildren();
    for (const m of messages) {
      const button = element('button', { type: 'button', title: 'Select this line in the editor' },
        element('span', { class: 'where' }, `line ${m.line}`), `: ${m.text}`);
      button.dataset.offset = m.offset;
      button.dataset.line = m.line;
      button.addEventListener('click', () => selectLineAt(Number(m.offset)));
      list.append(element('li', {}, button));
    }
    if (!messages.length) list.append(element('li', { class: 'none' }, 'No messages: the printer understood every line.'));
    $('message-count').textContent = messages.length ? `(${messages.length})` : '';

    const view = $('labels');
    view.replaceChildren();
    labels.forEach((l, i) => view.append(labelCard(l, i)));
    if (!labels.length) view.append(element('p', { class: 'empty' }, size ? 'The stream prints no label (a P line prints the label).' : 'Nothing to render yet.'));
    $('label-count').textContent = labels.length ? `(${labels.length})` : '';
    applyZoom();
    const took = answer.milliseconds !== undefined ? `, ${answer.milliseconds} ms` : '';
    setStatus(`${plural(labels.length, 'label')}, ${plural(messages.length, 'message')} from ${formatBytes(size)}${took}`,
      !!answer.error);
  }

  function labelCard(l, i) {
    const number = String(i + 1).padStart(4, '0');
    const img = element('img', { alt: `Label ${i + 1}: ${l.summary}` });
    img.dataset.width = l.width;
    img.dataset.height = l.height;
    if (l.png) img.src = l.png;
    const inches = `${(l.width / l.dpi).toFixed(2)} × ${(l.height / l.dpi).toFixed(2)} in`;
    const caption = element('figcaption', {},
      element('strong', {}, `Label ${i + 1}`), ` · ${l.width} × ${l.height} dots (${inches} at ${l.dpi} dpi)`,
      l.turned ? ' · turned 180°' : null, ' · ',
      l.png ? element('a', { href: l.png, download: `label-${number}.png` }, 'Download PNG') : 'PNG no longer kept',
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
    return element('figure', { class: 'label' }, element('div', { class: 'paper' }, img), caption);
  }

  // Fit: the label's width fits the column (and its height most of the window); 1:1 puts one
  // dot on one screen pixel; 2x on two. The aspect is the label's own in every zoom.
  function applyZoom() {
    const view = $('view');
    const room = Math.max(100, view.clientWidth - 30);
    const tall = Math.max(100, window.innerHeight * 0.85);
    const pixel = 1 / (window.devicePixelRatio || 1);
    for (const img of document.querySelectorAll('#labels img')) {
      const w = Number(img.dataset.width), h = Number(img.dataset.height);
      let scale = zoom === 'fit' ? Math.min(room / w, tall / h) : Number(zoom) * pixel;
      img.width = Math.max(1, Math.round(w * scale));
      img.height = Math.max(1, Math.round(h * scale));
    }
  }

  for (const button of document.querySelectorAll('.zoom button')) {
    button.addEventListener('click', () => {
      zoom = button.dataset.zoom;
      for (const b of document.querySelectorAll('.zoom button')) b.setAttribute('aria-pressed', String(b === button));
      applyZoom();
    });
  }
  window.addEventListener('resize', () => { if (zoom === 'fit') applyZoom(); });

  editor.addEventListener('input', renderSoon);
  dpiSelect.addEventListener('change', renderNow);
  eolSelect.addEventListener('change', () => { eol = eolSelect.value; renderNow(); });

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
  drop.addEventListener('drop', (e) => {
    depth = 0;
    drop.classList.remove('over');
    if (e.dataTransfer.files.length) {
      e.preventDefault();
      openFile(e.dataTransfer.files[0]);
    }
  });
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
    render();
  })();
})();
