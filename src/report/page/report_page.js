// Draws the report's charts from the data the page carries (#report-data):
// the strip of what went wrong per interval, the arrivals against their
// playout deadline, the buffer occupancy and the speech waveforms with
// dygraphs, zoomed and panned together; the added-delay histogram beside the
// headline; the heat map of a sweep with Chart.js. The audio players follow
// the charts' view.
(function () {
  'use strict';
  const parseStart = performance.now();
  const data = JSON.parse(document.getElementById('report-data').textContent);
  const parseTime = performance.now() - parseStart;
  // An audio track carried in the page comes as base64 text beside its
  // player and is made into a Blob for it: the page then holds the track
  // once, and no player a data URL of the whole call.
  const bytesOfBase64 = (text) => {
    if (Uint8Array.fromBase64) return Uint8Array.fromBase64(text);
    const binary = atob(text);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
    return bytes;
  };
  document.querySelectorAll('script.audio-bytes').forEach((holder) => {
    const player = document.getElementById(holder.dataset.for);
    const bytes = bytesOfBase64(holder.textContent);
    holder.remove();
    if (player) player.src = URL.createObjectURL(new Blob([bytes], { type: holder.dataset.type }));
  });
  // Times are in ticks of the codec's clock; a slot is one of its frames.
  const TICKS_PER_SECOND = data.clock_rate;
  const TICKS_PER_MS = data.clock_rate / 1000;
  const SLOT_TICKS = data.frame_samples;
  const seconds = (ticks) => ticks / TICKS_PER_SECOND;
  // One colour per meaning on every chart, from the Okabe-Ito palette (told
  // apart with every common colour-vision deficiency).
  const colours = { stored: '#0072B2', late: '#E69F00', dropped: '#CC79A7', concealed: '#D55E00',
                    line: '#009E73', deadline: '#000000', played: '#0072B2', lossFree: '#555555',
                    pause: '#999999', delay: '#0072B2', stale: '#F0E442', discarded: '#56B4E9' };
  const ms = (v, digits) => v.toFixed(digits === undefined ? 1 : digits) + ' ms';
  const percent = (part, whole) => (whole > 0 ? (100 * part) / whole : 0);
  // The linked charts' time range at full view (set once they are drawn);
  // a double-click on any of them brings all back to it.
  let wholeCall = null;
  const interactionModel = Object.assign({}, Dygraph.defaultInteractionModel, {
    dblclick: (event, g) => { if (wholeCall) g.updateOptions({ dateWindow: wholeCall }); },
  });
  const common = { legend: 'always', labelsSeparateLines: false, xlabel: 'call time (s)', animatedZooms: false,
                   axes: { x: { valueFormatter: (x) => x.toFixed(3) + ' s' } }, yLabelWidth: 18,
                   interactionModel: interactionModel };
  const charts = [];
  const linked = [];
  // The linked charts keep one width for their y axis, so that their time axes line up.
  const Y_AXIS_WIDTH = 72;

  // Each chart's legend sits in its own line above the chart: one mark per
  // series, drawn as the chart draws it (dot, line, dashed line, area), and
  // what lies under the pointer as text.
  const MARKS = {
    dot: (c) => '<span class="mark" style="color:' + c + '">&#9679;</span>',
    line: (c) => '<span class="mark mark-line" style="border-color:' + c + '"></span>',
    dash: (c) => '<span class="mark mark-line mark-dash" style="border-color:' + c + '"></span>',
    area: (c) => '<span class="mark mark-area" style="background:' + c + '"></span>',
  };
  function legendOptions(id, marks, describe) {
    const key = Object.keys(marks).map((label) => '<span class="key">' + MARKS[marks[label][0]](marks[label][1]) + ' ' +
                                                   label + '</span>').join(' ');
    const div = document.getElementById(id + '-legend');
    div.innerHTML = '<span class="keys">' + key + '</span><span class="pointed"></span>';
    const pointed = div.querySelector('.pointed');
    return {
      labelsDiv: document.createElement('div'),  // dygraphs' own legend goes unseen
      highlightCallback: (event, x, points, row) => { pointed.textContent = describe(x, points, row); },
      unhighlightCallback: () => { pointed.textContent = ''; },
    };
  }

  // Level of detail. A chart's events stay in typed arrays (xs: each row's
  // x, ascending); its rows are made by rowOf(i) only for the view drawn, so
  // that a long call's page holds no row per event. A chart of more rows than
  // VIEW_ROWS gets, for each view, the rows inside it when they are that few,
  // else those rows reduced to VIEW_BUCKETS buckets by
  // reduce(start, end, out, row), which pushes onto out the rows (row(i)) to
  // draw of events start to end - 1; always with the first and the last row,
  // so that the whole call stays the chart's extent. A new view loads its rows
  // once the view has settled. shown() gives the rows the chart draws now.
  const VIEW_ROWS = 20000;
  const VIEW_BUCKETS = 1500;
  function levelOfDetail(xs, rowOf, reduce) {
    const n = xs.length;
    const first = rowOf(0), last = n > 1 ? rowOf(n - 1) : first;
    const row = (i) => (i === 0 ? first : i === n - 1 ? last : rowOf(i));
    if (n <= VIEW_ROWS) {
      const rows = Array.from({ length: n }, (_, i) => row(i));
      return { rows: rows, options: {}, shown: () => rows };
    }
    const firstAtOrAbove = (x) => {
      let low = 0, high = n;
      while (low < high) { const mid = (low + high) >> 1; if (xs[mid] < x) low = mid + 1; else high = mid; }
      return low;
    };
    const span = (from, to) => [Math.max(0, firstAtOrAbove(from) - 1), Math.min(n, firstAtOrAbove(to) + 1)];
    const keyOf = (from, to) => {
      const [i0, i1] = span(from, to);
      return i1 - i0 <= VIEW_ROWS ? 'rows ' + i0 + ' ' + i1 : 'buckets ' + from + ' ' + to;
    };
    const view = (from, to) => {
      const [i0, i1] = span(from, to);
      const part = [];
      if (i1 - i0 <= VIEW_ROWS) {
        for (let i = i0; i < i1; i++) part.push(row(i));
      } else {
        const width = (xs[i1 - 1] - xs[i0]) / VIEW_BUCKETS;
        for (let start = i0; start < i1;) {
          let end = start + 1;
          while (end < i1 && xs[end] < xs[start] + width) end++;
          reduce(start, end, part, row);
          start = end;
        }
      }
      if (part.length === 0 || part[0] !== first) part.unshift(first);
      if (part[part.length - 1] !== last) part.push(last);
      return part;
    };
    let shown = keyOf(xs[0], xs[n - 1]);
    let current = view(xs[0], xs[n - 1]);
    let pending = null;
    const drawCallback = (g) => {
      const [from, to] = g.xAxisRange();
      const key = keyOf(from, to);
      if (key === shown) return;
      clearTimeout(pending);
      pending = setTimeout(() => { shown = key; current = view(from, to); g.updateOptions({ file: current }); }, 30);
    };
    return { rows: current, options: { drawCallback: drawCallback }, shown: () => current };
  }

  // Integer ticks only, for counts of frames and slots.
  const integerTicks = (min, max, pixels) => {
    const most = Math.max(2, Math.floor(pixels / 30));
    let step = 1;
    for (const s of [1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000]) { step = s; if ((max - min) / s <= most) break; }
    const ticks = [];
    for (let v = Math.ceil(min / step) * step; v <= max; v += step) ticks.push({ v: v, label: String(v) });
    return ticks;
  };

  // When it went wrong: per interval, the late and the dropped share of the
  // frames that arrived in it and the concealed share of its slots. A click
  // zooms every linked chart to the 20 intervals around it.
  function drawStrip() {
    const s = data.intervals;
    const n = s.frames.length;
    const width = s.ms / 1000;
    const rows = [];
    let top = 1;
    for (let k = 0; k < n; k++) {
      const row = [seconds(s.start) + k * width, percent(s.concealed[k], s.slots[k]), percent(s.late[k], s.frames[k]),
                   percent(s.dropped[k], s.frames[k])];
      row.interval = k;
      top = Math.max(top, row[1], row[2], row[3]);
      rows.push(row);
    }
    // The last interval's step drawn to its end.
    if (n > 0) { const end = rows[n - 1].slice(); end[0] += width; end.interval = n - 1; rows.push(end); }
    else rows.push([0, 0, 0, 0]);
    const count = (part, whole, what) => percent(part, whole).toFixed(1) + ' % (' + part + ' of ' + whole + ' ' + what + ')';
    const legend = legendOptions('strip', { 'concealed slots': ['area', colours.concealed],
                                            'late frames': ['line', colours.late],
                                            'dropped frames': ['line', colours.dropped] }, (x, points, row) => {
      const k = rows[row] ? rows[row].interval : undefined;
      if (k === undefined) return '';
      const from = seconds(s.start) + k * width;
      return from.toFixed(0) + ' s to ' + (from + width).toFixed(0) + ' s: late ' + count(s.late[k], s.frames[k], 'frames') +
             ', dropped ' + count(s.dropped[k], s.frames[k], 'frames') + ', concealed ' +
             count(s.concealed[k], s.slots[k], 'slots');
    });
    const g = new Dygraph(document.getElementById('strip'), rows, Object.assign({}, common, legend, {
      labels: ['call time', 'concealed', 'late', 'dropped'],
      colors: [colours.concealed, colours.late, colours.dropped],
      ylabel: '% (' + s.ms / 1000 + ' s bins)', stepPlot: true, strokeWidth: 1.5,
      valueRange: [0, top * 1.08],
      series: { concealed: { fillGraph: true, fillAlpha: 0.35, strokeWidth: 1 } },
      axes: { x: common.axes.x, y: { axisLabelWidth: Y_AXIS_WIDTH, valueFormatter: (v) => v.toFixed(1) + ' %' } },
      clickCallback: (event, x) => {
        const [first, last] = g.xAxisExtremes();
        const half = 10 * width;
        const from = Math.max(first, Math.min(x - half, last - 2 * half));
        g.updateOptions({ dateWindow: [from, Math.min(last, from + 2 * half)] });
      },
    }));
    g.stripRows = rows;
    charts.push(g);
    linked.push(g);
  }

  // The added delay (playout instant minus arrival) of the frames played,
  // as the share of them in each bin; the mean and the 95th percentile as
  // lines.
  function drawDelays() {
    const d = data.delays;
    const total = d.counts.reduce((a, b) => a + b, 0);
    const rows = d.counts.map((c, i) => [d.first_ms + i * d.bin_ms, percent(c, total)]);
    rows.push([d.first_ms + d.counts.length * d.bin_ms, 0]);
    const legend = legendOptions('delays', { 'share of frames played': ['area', colours.delay],
                                             mean: ['dash', '#000000'], '95th percentile': ['line', '#000000'] },
      (x, points, row) => {
        if (row >= d.counts.length) return '';
        const from = d.first_ms + row * d.bin_ms;
        return from + ' to ' + (from + d.bin_ms) + ' ms: ' + percent(d.counts[row], total).toFixed(1) + ' % (' +
               d.counts[row] + ' frames)';
      });
    const g = new Dygraph(document.getElementById('delays'), rows, Object.assign({}, legend, {
      labels: ['added delay', 'share'], colors: [colours.delay], stepPlot: true, fillGraph: true, fillAlpha: 0.5,
      strokeWidth: 1, legend: 'always', xlabel: 'added delay (ms)', ylabel: '% of frames', yLabelWidth: 18,
      valueRange: [0, Math.max(1, ...rows.map((r) => r[1])) * 1.1],
      axes: { x: { valueFormatter: (v) => ms(v, 0) }, y: { axisLabelWidth: 36, valueFormatter: (v) => v.toFixed(1) + ' %' } },
      underlayCallback: (ctx, area, graph) => {
        if (total === 0) return;
        ctx.save();
        ctx.strokeStyle = '#000000';
        for (const [value, dash] of [[d.mean_ms, [4, 3]], [d.p95_ms, []]]) {
          const x = graph.toDomXCoord(value);
          ctx.setLineDash(dash);
          ctx.beginPath(); ctx.moveTo(x, area.y); ctx.lineTo(x, area.y + area.h); ctx.stroke();
        }
        ctx.restore();
      },
    }));
    charts.push(g);
  }

  // Arrivals: one point per frame in the colour of its admission (with a
  // receiver that discards copies, those too); the buffering time and the
  // deadline as lines. The frames' arrival times, sequence numbers and
  // timestamps come as steps from the one before.
  const STATUS = ['stored', 'late', 'dropped', 'discarded copy'];
  // The lines come first, so that the frames' points are drawn over them.
  const BUFFERING_TIME = 1, DEADLINE = 2, FIRST_STATUS = 3, STORED = FIRST_STATUS + STATUS.indexOf('stored');
  function drawTimeline() {
    const f = data.frames;
    const n = f.status.length;
    const bt = data.bt_ms;
    const xs = new Float64Array(Math.max(1, n)), arrivalMs = new Float64Array(n), leadMs = new Float64Array(n);
    const sequence = new Uint16Array(n), timestamp = new Uint32Array(n);
    const status = Uint8Array.from(f.status), type = Uint8Array.from(f.type);
    let t = 0, q = 0, ts = 0;
    for (let i = 0; i < n; i++) {
      t += f.ms_steps[i]; q = (q + f.seq_steps[i]) & 0xFFFF; ts = (ts + f.ts_steps[i]) >>> 0;
      arrivalMs[i] = t; xs[i] = t / 1000; sequence[i] = q; timestamp[i] = ts; leadMs[i] = f.lead[i] / TICKS_PER_MS;
    }
    data.frames = null;  // the typed arrays hold it all now
    const discarded = status.some((s) => s === 3);
    // A frame's row: its lead in its status's column; the first and the last
    // frames' rows draw the lines of the buffering time and the deadline.
    const rowOf = (i) => {
      if (n === 0) return [0, bt, 0, null, null, null, null];
      const row = [xs[i], null, null, null, null, null, null];
      row[FIRST_STATUS + status[i]] = leadMs[i];
      if (i === 0 || i === n - 1) { row[BUFFERING_TIME] = bt; row[DEADLINE] = 0; }
      row.frame = i;
      return row;
    };
    // A bucket of many frames keeps its late and dropped frames and, of its
    // stored ones, the earliest and latest against the deadline and four in
    // between.
    const reduce = (start, end, out, row) => {
      let low = -1, high = -1;
      for (let i = start; i < end; i++) {
        if (status[i] !== 0) { out.push(row(i)); continue; }
        if (low < 0 || leadMs[i] < leadMs[low]) low = i;
        if (high < 0 || leadMs[i] > leadMs[high]) high = i;
      }
      if (low < 0) return;
      const picks = new Set([low, high]);
      for (let k = 1; k <= 4; k++) {
        const i = start + Math.floor((k * (end - start)) / 5);
        if (i < end && status[i] === 0) picks.add(i);
      }
      [...picks].sort((a, b) => a - b).forEach((i) => out.push(row(i)));
    };
    let lowest = 0, highest = bt;
    for (let i = 0; i < n; i++) { const v = leadMs[i]; if (v < lowest) lowest = v; if (v > highest) highest = v; }
    const margin = Math.max(2, (highest - lowest) * 0.05);
    const detail = levelOfDetail(xs, rowOf, reduce);
    // The codec's names of its frame types: a speech mode's bit rate, or SID.
    const frameType = (type) => {
      const name = data.frame_types[type];
      return !name ? 'type' : name === 'SID' ? name : name + ' kbit/s';
    };
    const keys = { stored: ['dot', colours.stored], late: ['dot', colours.late], dropped: ['dot', colours.dropped] };
    if (discarded) keys['discarded copies'] = ['dot', colours.discarded];
    keys['buffering time'] = ['line', colours.line];
    keys.deadline = ['dash', colours.deadline];
    const legend = legendOptions('timeline', keys, (x, points, row) => {
      const r = detail.shown()[row];
      if (!r || r.frame === undefined) return '';
      const i = r.frame;
      const lead = leadMs[i];
      return 'frame seq ' + sequence[i] + ', RTP timestamp ' + timestamp[i] + ', ' + frameType(type[i]) +
             ' (frame type ' + type[i] + '), arrived at ' + arrivalMs[i] + ' ms: ' + STATUS[status[i]] + ', ' +
             (lead >= 0 ? ms(lead) + ' before' : ms(-lead) + ' after') + ' its playout deadline';
    });
    const points = { strokeWidth: 0, drawPoints: true, pointSize: 1.5 };
    const line = { strokeWidth: 1.5, drawPoints: false, connectSeparatedPoints: true };
    const g = new Dygraph(document.getElementById('timeline'), detail.rows, Object.assign({}, common, legend, detail.options, {
      valueRange: [lowest - margin, highest + margin],
      labels: ['call time', 'buffering time', 'deadline', 'stored', 'late', 'dropped', 'discarded copies'],
      colors: [colours.line, colours.deadline, colours.stored, colours.late, colours.dropped, colours.discarded],
      ylabel: 'ms before the deadline',
      axes: { x: common.axes.x, y: { axisLabelWidth: Y_AXIS_WIDTH, valueFormatter: (v) => ms(v, 3) } },
      series: { stored: points, late: Object.assign({}, points, { pointSize: 2.5 }),
                dropped: Object.assign({}, points, { pointSize: 2.5 }),
                'discarded copies': Object.assign({}, points, { pointSize: 3.5 }),  // few, and often over their originals
                'buffering time': line, deadline: Object.assign({}, line, { strokeWidth: 1, strokePattern: [4, 4] }) },
    }));
    charts.push(g);
    linked.push(g);
  }

  // Frames in the buffer after every admission and every playout, and of
  // them the stale ones (stored, never to be played: they hold their slots to
  // the end) when the call has any; the times come as steps from the one before.
  function drawOccupancy() {
    const o = data.occupancy;
    const n = o.frames.length;
    const xs = new Float64Array(Math.max(1, n));
    const frames = Uint16Array.from(o.frames);
    const stale = o.stale ? Uint16Array.from(o.stale) : null;
    let t = 0;
    for (let i = 0; i < n; i++) { t += o.t_steps[i]; xs[i] = seconds(t); }
    data.occupancy = null;  // the typed arrays hold it all now
    // An event's row; the first and the last draw the buffer size's line.
    const rowOf = (i) => {
      const row = n === 0 ? [0, 0, null] : [xs[i], frames[i], null];
      if (stale) row.push(n === 0 ? 0 : stale[i]);
      if (i === 0 || i === n - 1) row[2] = data.bs;
      return row;
    };
    // A bucket of many events keeps its fullest and its emptiest moment, in order.
    const reduce = (start, end, out, row) => {
      let low = start, high = start;
      for (let i = start; i < end; i++) {
        if (frames[i] < frames[low]) low = i;
        if (frames[i] > frames[high]) high = i;
      }
      out.push(row(Math.min(low, high)));
      if (low !== high) out.push(row(Math.max(low, high)));
    };
    const detail = levelOfDetail(xs, rowOf, reduce);
    const keys = { 'frames buffered': ['area', colours.stored], 'buffer size': ['dash', colours.dropped] };
    if (stale) keys['stale frames'] = ['area', colours.stale];
    const legend = legendOptions('occupancy', keys, (x, points, row) => {
      const r = detail.shown()[row];
      if (!r) return '';
      return r[1] + ' of ' + data.bs + ' slots hold a frame' +
             (stale && r[3] > 0 ? ', ' + r[3] + ' of them stale (never to be played)' : '');
    });
    const g = new Dygraph(document.getElementById('occupancy'), detail.rows, Object.assign({}, common, legend, detail.options, {
      labels: ['call time', 'frames buffered', 'buffer size'].concat(stale ? ['stale frames'] : []),
      colors: [colours.stored, colours.dropped].concat(stale ? [colours.stale] : []),
      ylabel: 'frames', stepPlot: true, fillGraph: true, strokeWidth: 1,
      series: Object.assign({ 'buffer size': { fillGraph: false, connectSeparatedPoints: true, strokePattern: [4, 4] } },
                            stale ? { 'stale frames': { fillAlpha: 0.85, strokeWidth: 1 } } : {}),
      valueRange: [0, data.bs * 1.05 + 0.5],
      axes: { x: common.axes.x, y: { axisLabelWidth: Y_AXIS_WIDTH, ticker: integerTicks, valueFormatter: (v) => String(v) } },
    }));
    charts.push(g);
    linked.push(g);
  }

  // Played and loss-free speech, mirrored: the played speech's largest
  // magnitude in each bucket above the axis, the loss-free one's below, so
  // that the two never hide each other; concealed slots and pauses as bands
  // over both halves.
  function drawWaveform() {
    const w = data.wave;
    const n = w.marks.length;
    let peak = 1;
    for (let b = 0; b < n; b++) peak = Math.max(peak, w.played_peak[b], w.loss_free_peak[b]);
    const top = peak * 1.05;
    const xs = new Float64Array(Math.max(1, n));
    for (let b = 0; b < n; b++) xs[b] = seconds(w.slot0 + b * w.bucket);
    const rowOf = (b) => {
      if (n === 0) return [0, 0, 0, 0, 0, null, null];
      const slot = (b * w.bucket) / SLOT_TICKS;
      const concealed = w.marks[b] === 1 ? top : 0, pause = w.marks[b] === 2 ? top : 0;
      return [xs[b], concealed, -concealed, pause, -pause,
              slot < w.played_slots ? w.played_peak[b] : null, slot < w.loss_free_slots ? -w.loss_free_peak[b] : null];
    };
    // A bucket of many buckets of samples: their largest magnitudes, and
    // either mark any of them has.
    const reduce = (start, end, out, row) => {
      const merged = row(start).slice();
      for (let i = start + 1; i < end; i++) {
        const r = row(i);
        if (r[5] !== null && (merged[5] === null || r[5] > merged[5])) merged[5] = r[5];
        if (r[6] !== null && (merged[6] === null || r[6] < merged[6])) merged[6] = r[6];
        for (const c of [1, 3]) merged[c] = Math.max(merged[c], r[c]);
        for (const c of [2, 4]) merged[c] = Math.min(merged[c], r[c]);
      }
      out.push(merged);
    };
    const detail = levelOfDetail(xs, rowOf, reduce);
    const band = { fillGraph: true, fillAlpha: 0.55, strokeWidth: 0.6 };
    const mark = { fillGraph: true, strokeWidth: 0, stepPlot: true };
    const legend = legendOptions('waveform', { 'played (above)': ['area', colours.played],
                                               'loss-free (below)': ['area', colours.lossFree],
                                               concealed: ['area', colours.concealed], 'DTX pause': ['area', colours.pause] },
      (x, points, row) => {
        const r = detail.shown()[row];
        if (!r) return '';
        const magnitude = (v) => (v === null || v === undefined ? 'none' : String(Math.abs(v)));
        return 'largest sample magnitude: played ' + magnitude(r[5]) + ', loss-free ' + magnitude(r[6]) +
               (r[1] > 0 ? '; a concealed slot' : r[3] > 0 ? '; a pause of discontinuous transmission' : '');
      });
    const g = new Dygraph(document.getElementById('waveform'), detail.rows, Object.assign({}, common, legend, detail.options, {
      labels: ['call time', 'concealed', 'concealed below', 'DTX pause', 'pause below', 'played', 'loss-free'],
      colors: [colours.concealed, colours.concealed, colours.pause, colours.pause, colours.played, colours.lossFree],
      ylabel: 'sample magnitude', valueRange: [-top, top],
      series: { played: band, 'loss-free': band,
                concealed: Object.assign({ fillAlpha: 0.35 }, mark), 'concealed below': Object.assign({ fillAlpha: 0.35 }, mark),
                'DTX pause': Object.assign({ fillAlpha: 0.15 }, mark), 'pause below': Object.assign({ fillAlpha: 0.15 }, mark) },
      axes: { x: common.axes.x,
              y: { axisLabelWidth: Y_AXIS_WIDTH, valueFormatter: (v) => String(Math.abs(Math.round(v))),
                   axisLabelFormatter: (v) => String(Math.abs(v)) } },
      clickCallback: (event, x) => listen.playFrom(x),
      drawCallback: (graph) => {
        if (detail.options.drawCallback) detail.options.drawCallback(graph);
        listen.viewChanged(graph);
      },
    }));
    charts.push(g);
    linked.push(g);
  }

  // The two audio players follow the charts: a zoomed view plays from its
  // start and stops at its end, a click on the waveform plays from there,
  // and switching players carries the position over. Audio time 0 is the
  // first slot's instant.
  const listen = (function () {
    const played = document.getElementById('played-audio');
    const lossFree = document.getElementById('loss-free-audio');
    const note = document.getElementById('listen-note');
    const players = [played, lossFree].filter((a) => a);
    const slot0 = seconds(data.wave.slot0);
    let view = null;  // [from, to] in audio time while zoomed
    let position = 0;
    const describe = () => {
      if (!note) return;
      note.textContent = view ? 'Plays the view: ' + (view[0] + slot0).toFixed(3) + ' s to ' +
                                (view[1] + slot0).toFixed(3) + ' s of the call.'
                              : 'Plays from ' + (position + slot0).toFixed(3) + ' s of the call.';
    };
    const seekAll = (t) => {
      position = Math.max(0, t);
      for (const a of players) a.currentTime = Number.isFinite(a.duration) ? Math.min(position, a.duration) : position;
      describe();
    };
    for (const a of players) {
      a.addEventListener('play', () => {
        for (const other of players) {
          if (other !== a && !other.paused) { position = other.currentTime; other.pause(); }
        }
        if (Math.abs(a.currentTime - position) > 0.05) a.currentTime = position;
      });
      a.addEventListener('timeupdate', () => {
        if (a.paused) return;
        position = a.currentTime;
        if (view && position >= view[1]) {
          if (position - view[1] < 1) { a.pause(); seekAll(view[0]); }  // the view's end reached
          else { view = null; describe(); }                            // moved past it by hand
        }
      });
      // A player moved by hand carries the position (one held at its end by a shorter recording does not).
      a.addEventListener('seeked', () => {
        if (Math.abs(a.currentTime - position) > 0.05 && !(a.currentTime >= a.duration)) { position = a.currentTime; describe(); }
      });
    }
    let shown = null;
    return {
      viewChanged: (g) => {
        const [from, to] = g.xAxisRange();
        const [first, last] = g.xAxisExtremes();
        const key = from + ' ' + to;
        if (key === shown) return;
        shown = key;
        const whole = from <= first && to >= last;
        view = whole ? null : [Math.max(0, from - slot0), Math.max(0, to - slot0)];
        if (view) seekAll(view[0]); else describe();
      },
      playFrom: (x) => {
        seekAll(x - slot0);
        if (view && (position < view[0] || position >= view[1])) view = null;
        describe();
      },
      position: () => position,
    };
  })();

  // Late+dropped share over buffering time and buffer size: one cell per
  // point (a floating bar spanning its row) on an absolute logarithmic scale
  // from 0.01 % (and none) to 100 %, coloured along viridis (light: few,
  // dark: many; sequential and colour-blind safe), with its colour bar; the
  // recommended setting ringed, the least buffering time of each buffer size
  // dotted.
  const SCALE_LOW = 0.01, SCALE_HIGH = 100;
  const scalePosition = (share) =>
    Math.min(1, Math.max(0, Math.log10(Math.max(share, SCALE_LOW) / SCALE_LOW) / Math.log10(SCALE_HIGH / SCALE_LOW)));
  const heatColour = (share) => window.jitterlabHeatScale.colour(scalePosition(share));
  function drawColourBar(h) {
    const ticks = [[SCALE_LOW, '0.01 % or none'], [0.1, '0.1 %'], [1, '1 %'], [10, '10 %'], [100, '100 %']];
    window.jitterlabHeatScale.drawBar((x) => x, ticks.map(([v, label]) => [scalePosition(v), label]),
                                      [scalePosition(h.target), 'target ' + h.target + ' %']);
  }
  function drawHeatMap() {
    const h = data.heat;
    const canvas = document.getElementById('heatmap');
    if (!h || !canvas) return;
    const bts = [...new Set(h.points.map((p) => p[0]))].sort((a, b) => a - b);
    const bss = [...new Set(h.points.map((p) => p[1]))].sort((a, b) => a - b);
    const point = new Map(h.points.map((p) => [p[0] + '/' + p[1], p]));
    const row = (bs) => bss.indexOf(bs);
    const datasets = bss.map((bs, r) => {
      const cells = bts.map((bt) => point.get(bt + '/' + bs));
      return { type: 'bar', label: bs + ' slots', data: bts.map(() => [r - 0.5, r + 0.5]), cells: cells,
               backgroundColor: cells.map((p) => heatColour(p[2])), borderColor: '#ffffff', borderWidth: 1,
               grouped: false, categoryPercentage: 1, barPercentage: 1, order: 2 };
    });
    const ringRadius = window.jitterlabHeatScale.ringRadius;
    const marks = (label, settings, radius, fill) => ({
      type: 'scatter', label: label, data: settings.map((p) => ({ x: String(p[0]), y: row(p[1]) })),
      pointStyle: 'circle', pointRadius: radius, pointHoverRadius: radius, borderColor: fill ? '#ffffff' : '#d62728',
      borderWidth: fill ? 1 : 3, backgroundColor: fill ? '#000000' : 'rgba(0,0,0,0)', order: 1 });
    datasets.push(marks('least buffering time per size', h.per_size, 2.5, true));
    if (h.recommended) datasets.push(marks('recommended', [h.recommended], ringRadius, false));
    const known = (v) => v !== null && v !== undefined;  // a sweep file may lack the mean
    const delayText = (p) => (known(p[3]) ? ', added delay mean ' + ms(p[3]) + ', 95th percentile ' + ms(p[4])
                              : known(p[4]) ? ', added delay 95th percentile ' + ms(p[4]) : '');
    drawColourBar(h);
    charts.push(new Chart(canvas, {
      data: { labels: bts.map(String), datasets: datasets },
      options: {
        animation: false, maintainAspectRatio: false,
        scales: {
          x: { type: 'category', offset: true, title: { display: true, text: 'buffering time (ms)' }, grid: { display: false } },
          y: { type: 'linear', min: -0.5, max: bss.length - 0.5, grid: { display: false },
               title: { display: true, text: 'buffer size (slots)' },
               afterBuildTicks: (axis) => { axis.ticks = bss.map((bs, i) => ({ value: i })); },
               ticks: { autoSkip: true, callback: (v) => String(bss[v]) } },
        },
        plugins: {
          legend: { labels: { usePointStyle: true,
                              filter: (item, chartData) => chartData.datasets[item.datasetIndex].type === 'scatter' } },
          tooltip: { callbacks: { label: (ctx) => {
            if (ctx.dataset.type !== 'bar') return ctx.dataset.label + ': ' + ctx.raw.x + ' ms, ' + bss[ctx.raw.y] + ' slots';
            const p = ctx.dataset.cells[ctx.dataIndex];
            return p[0] + ' ms, ' + p[1] + ' slots: ' + p[2].toFixed(2) + ' % late or dropped' + delayText(p);
          } } },
        },
      },
    }));
    window.jitterlabHeatMap = { chart: charts[charts.length - 1], colour: heatColour, ringDataset: h.recommended ? datasets.length - 1 : -1 };
  }

  // How long each chart took to draw, in ms, for whoever looks (the page's tests do).
  const timings = { parse: parseTime };
  const timed = (name, draw) => { const start = performance.now(); draw(); timings[name] = performance.now() - start; };
  timed('strip', drawStrip);
  timed('delays', drawDelays);
  timed('timeline', drawTimeline);
  timed('occupancy', drawOccupancy);
  timed('waveform', drawWaveform);
  // The linked charts share one time axis: at full view each spans the whole
  // call (from the earliest start of their data to the latest end; the
  // strip's last interval may run past the call).
  wholeCall = [Math.min(...linked.map((g) => g.xAxisExtremes()[0])),
               Math.max(...linked.filter((g) => !g.stripRows).map((g) => g.xAxisExtremes()[1]))];
  for (const g of linked) g.updateOptions({ dateWindow: wholeCall });
  Dygraph.synchronize(linked, { zoom: true, selection: false, range: false });
  timed('heatmap', drawHeatMap);
  window.jitterlabCharts = charts;
  window.jitterlabLinked = linked;
  window.jitterlabListen = listen;
  window.jitterlabTimings = timings;
})();
