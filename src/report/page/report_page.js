// Draws the report's charts from the data the page carries (#report-data):
// the arrivals against their playout deadline, the buffer occupancy and the
// speech waveforms with dygraphs, zoomed and panned together; the heat map of
// a sweep with Chart.js.
(function () {
  'use strict';
  const parseStart = performance.now();
  const data = JSON.parse(document.getElementById('report-data').textContent);
  const parseTime = performance.now() - parseStart;
  const TICKS_PER_SECOND = 8000;
  const TICKS_PER_MS = 8;
  const SLOT_TICKS = 160;
  const seconds = (ticks) => ticks / TICKS_PER_SECOND;
  const colours = { stored: '#1f77b4', late: '#d62728', dropped: '#ff7f0e', line: '#2ca02c', played: '#1f77b4',
                    lossFree: '#7f7f7f', concealed: '#d62728', pause: '#999999' };
  const common = { legend: 'always', labelsSeparateLines: false, xlabel: 'call time (s)', animatedZooms: false,
                   axes: { x: { valueFormatter: (x) => x.toFixed(3) + ' s' } } };
  const charts = [];
  // Each chart's legend sits in its own line above the chart.
  const legendOf = (id) => ({ labelsDiv: document.getElementById(id + '-legend') });

  // Level of detail. A chart of more rows than VIEW_ROWS gets, for each view,
  // the rows inside it when they are that few, else those rows reduced to
  // VIEW_BUCKETS buckets by reduce(rows, start, end, out); always with the
  // first and the last row, so that the whole call stays the chart's extent.
  // A new view loads its rows once the view has settled.
  const VIEW_ROWS = 20000;
  const VIEW_BUCKETS = 1500;
  function levelOfDetail(rows, reduce) {
    const n = rows.length;
    if (n <= VIEW_ROWS) return { rows: rows, options: {} };
    const xs = new Float64Array(n);
    for (let i = 0; i < n; i++) xs[i] = rows[i][0];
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
      let part;
      if (i1 - i0 <= VIEW_ROWS) {
        part = rows.slice(i0, i1);
      } else {
        part = [];
        const width = (xs[i1 - 1] - xs[i0]) / VIEW_BUCKETS;
        for (let start = i0; start < i1;) {
          let end = start + 1;
          while (end < i1 && xs[end] < xs[start] + width) end++;
          reduce(rows, start, end, part);
          start = end;
        }
      }
      if (part.length === 0 || part[0] !== rows[0]) part.unshift(rows[0]);
      if (part[part.length - 1] !== rows[n - 1]) part.push(rows[n - 1]);
      return part;
    };
    let shown = keyOf(xs[0], xs[n - 1]);
    let pending = null;
    const drawCallback = (g) => {
      const [from, to] = g.xAxisRange();
      const key = keyOf(from, to);
      if (key === shown) return;
      clearTimeout(pending);
      pending = setTimeout(() => { shown = key; g.updateOptions({ file: view(from, to) }); }, 30);
    };
    return { rows: view(xs[0], xs[n - 1]), options: { drawCallback: drawCallback } };
  }

  // Arrivals: one point per frame in the colour of its admission; the
  // buffering time and the deadline as lines.
  function drawTimeline() {
    const f = data.frames;
    const n = f.t.length;
    const bt = data.bt_ms;
    const rows = new Array(n);
    for (let i = 0; i < n; i++) {
      const row = [seconds(f.t[i]), null, null, null, null, null];
      row[1 + f.status[i]] = f.lead[i] / TICKS_PER_MS;
      rows[i] = row;
    }
    if (n > 0) {
      rows[0][4] = bt; rows[n - 1][4] = bt;
      rows[0][5] = 0; rows[n - 1][5] = 0;
    } else {
      rows.push([0, null, null, null, bt, 0]);
    }
    // A bucket of many frames keeps its late and dropped frames and, of its
    // stored ones, the earliest and latest against the deadline and four in
    // between.
    const reduce = (all, start, end, out) => {
      let low = -1, high = -1;
      for (let i = start; i < end; i++) {
        const lead = all[i][1];
        if (lead === null) { out.push(all[i]); continue; }
        if (low < 0 || lead < all[low][1]) low = i;
        if (high < 0 || lead > all[high][1]) high = i;
      }
      if (low < 0) return;
      const picks = new Set([low, high]);
      for (let k = 1; k <= 4; k++) {
        const i = start + Math.floor((k * (end - start)) / 5);
        if (i < end && all[i][1] !== null) picks.add(i);
      }
      [...picks].sort((a, b) => a - b).forEach((i) => out.push(all[i]));
    };
    let lowest = 0, highest = bt;
    for (let i = 0; i < n; i++) { const v = f.lead[i] / TICKS_PER_MS; if (v < lowest) lowest = v; if (v > highest) highest = v; }
    const margin = Math.max(2, (highest - lowest) * 0.05);
    const detail = levelOfDetail(rows, reduce);
    const points = { strokeWidth: 0, drawPoints: true, pointSize: 1.5 };
    const line = { strokeWidth: 1.5, drawPoints: false, connectSeparatedPoints: true };
    charts.push(new Dygraph(document.getElementById('timeline'), detail.rows, Object.assign({}, common, legendOf('timeline'), detail.options, {
      valueRange: [lowest - margin, highest + margin],
      labels: ['call time', 'stored', 'late', 'dropped', 'buffering time', 'deadline'],
      colors: [colours.stored, colours.late, colours.dropped, colours.line, '#000000'],
      ylabel: 'ms before the deadline',
      series: { stored: points, late: Object.assign({}, points, { pointSize: 2.5 }),
                dropped: Object.assign({}, points, { pointSize: 2.5 }),
                'buffering time': line, deadline: Object.assign({}, line, { strokeWidth: 1, strokePattern: [4, 4] }) },
    })));
  }

  // Frames in the buffer after every admission and every playout.
  function drawOccupancy() {
    const o = data.occupancy;
    const n = o.t.length;
    const rows = new Array(n);
    for (let i = 0; i < n; i++) rows[i] = [seconds(o.t[i]), o.frames[i], null];
    if (n > 0) { rows[0][2] = data.bs; rows[n - 1][2] = data.bs; } else rows.push([0, 0, data.bs]);
    // A bucket of many events keeps its fullest and its emptiest moment, in order.
    const reduce = (all, start, end, out) => {
      let low = start, high = start;
      for (let i = start; i < end; i++) {
        if (all[i][1] < all[low][1]) low = i;
        if (all[i][1] > all[high][1]) high = i;
      }
      out.push(all[Math.min(low, high)]);
      if (low !== high) out.push(all[Math.max(low, high)]);
    };
    const detail = levelOfDetail(rows, reduce);
    charts.push(new Dygraph(document.getElementById('occupancy'), detail.rows, Object.assign({}, common, legendOf('occupancy'), detail.options, {
      labels: ['call time', 'frames buffered', 'buffer size'],
      colors: [colours.stored, colours.dropped],
      ylabel: 'frames', stepPlot: true, fillGraph: true, strokeWidth: 1,
      series: { 'buffer size': { fillGraph: false, connectSeparatedPoints: true, strokePattern: [4, 4] } },
      valueRange: [0, data.bs * 1.05 + 0.5],
    })));
  }

  // Played and loss-free speech as bands from the lowest to the highest
  // sample of each bucket (each band drawn as two fills from zero);
  // concealed slots and pauses as full-height bands.
  function drawWaveform() {
    const w = data.wave;
    const n = w.marks.length;
    const rows = new Array(n);
    let peak = 1;
    for (let b = 0; b < n; b++) {
      peak = Math.max(peak, -w.played_min[b], w.played_max[b], -w.loss_free_min[b], w.loss_free_max[b]);
    }
    const top = peak * 1.05;
    for (let b = 0; b < n; b++) {
      const slot = (b * w.bucket) / SLOT_TICKS;
      const x = seconds(w.slot0 + b * w.bucket);
      const hasPlayed = slot < w.played_slots;
      const hasLossFree = slot < w.loss_free_slots;
      rows[b] = [x,
                 hasLossFree ? w.loss_free_max[b] : null, hasLossFree ? w.loss_free_min[b] : null,
                 hasPlayed ? w.played_max[b] : null, hasPlayed ? w.played_min[b] : null,
                 w.marks[b] === 1 ? top : 0, w.marks[b] === 2 ? top : 0];
    }
    if (n === 0) rows.push([0, null, null, null, null, 0, 0]);
    // A bucket of many buckets of samples: their highest and lowest, and
    // either mark any of them has.
    const reduce = (all, start, end, out) => {
      const row = all[start].slice();
      for (let i = start + 1; i < end; i++) {
        const r = all[i];
        for (const c of [1, 3]) if (r[c] !== null && (row[c] === null || r[c] > row[c])) row[c] = r[c];
        for (const c of [2, 4]) if (r[c] !== null && (row[c] === null || r[c] < row[c])) row[c] = r[c];
        row[5] = Math.max(row[5], r[5]);
        row[6] = Math.max(row[6], r[6]);
      }
      out.push(row);
    };
    const detail = levelOfDetail(rows, reduce);
    const band = { fillGraph: true, strokeWidth: 0.5 };
    const mark = { fillGraph: true, strokeWidth: 0, stepPlot: true };
    charts.push(new Dygraph(document.getElementById('waveform'), detail.rows, Object.assign({}, common, legendOf('waveform'), detail.options, {
      labels: ['call time', 'loss-free', 'loss-free low', 'played', 'played low', 'concealed', 'DTX pause'],
      colors: [colours.lossFree, colours.lossFree, colours.played, colours.played, colours.concealed, colours.pause],
      ylabel: 'sample value', valueRange: [-top, top],
      series: { 'loss-free': Object.assign({ fillAlpha: 0.3 }, band), 'loss-free low': Object.assign({ fillAlpha: 0.3 }, band),
                played: Object.assign({ fillAlpha: 0.7 }, band), 'played low': Object.assign({ fillAlpha: 0.7 }, band),
                concealed: Object.assign({ fillAlpha: 0.5 }, mark), 'DTX pause': Object.assign({ fillAlpha: 0.15 }, mark) },
      visibility: [true, true, true, true, true, true],
      axes: { x: common.axes.x, y: { valueFormatter: (v) => String(Math.round(v)), axisLabelWidth: 60 } },
      // The low edge of each band goes without a legend entry of its own.
      legendFormatter: (legend) => (legend.x === undefined ? '' : legend.xHTML + ': ') + legend.series
        .filter((s) => !s.label.endsWith(' low') && (legend.x === undefined || s.yHTML !== undefined))
        .map((s) => '<span style="color:' + s.color + '">' + s.dashHTML + ' ' + s.labelHTML +
                    (legend.x === undefined ? '' : ' ' + s.yHTML) + '</span>').join(' '),
    })));
  }

  // Late+dropped share over buffering time and buffer size: one cell per
  // point (a floating bar spanning its row), coloured from green (none) to red
  // (the sweep's worst); the recommended setting ringed, the least buffering
  // time of each buffer size dotted.
  function drawHeatMap() {
    const h = data.heat;
    const canvas = document.getElementById('heatmap');
    if (!h || !canvas) return;
    const bts = [...new Set(h.points.map((p) => p[0]))].sort((a, b) => a - b);
    const bss = [...new Set(h.points.map((p) => p[1]))].sort((a, b) => a - b);
    const share = new Map(h.points.map((p) => [p[0] + '/' + p[1], p[2]]));
    const worst = Math.max(0, ...h.points.map((p) => p[2]));
    const colour = (v) => {
      const t = worst > 0 ? Math.sqrt(v / worst) : 0;
      return 'hsl(' + Math.round(120 * (1 - t)) + ', 70%, 48%)';
    };
    const row = (bs) => bss.indexOf(bs);
    const datasets = bss.map((bs, r) => {
      const shares = bts.map((bt) => share.get(bt + '/' + bs));
      return { type: 'bar', label: bs + ' slots', data: bts.map(() => [r - 0.5, r + 0.5]), shares: shares,
               backgroundColor: shares.map(colour), borderColor: '#ffffff', borderWidth: 1,
               grouped: false, categoryPercentage: 1, barPercentage: 1, order: 2 };
    });
    const marks = (label, settings, radius, fill) => ({
      type: 'scatter', label: label, data: settings.map((p) => ({ x: String(p[0]), y: row(p[1]) })),
      pointStyle: 'circle', pointRadius: radius, pointHoverRadius: radius, borderColor: '#000000',
      borderWidth: fill ? 0 : 3, backgroundColor: fill ? '#000000' : 'rgba(0,0,0,0)', order: 1 });
    datasets.push(marks('least buffering time per size', h.per_size, 2.5, true));
    if (h.recommended) datasets.push(marks('recommended', [h.recommended], 9, false));
    document.getElementById('heatmap-text').textContent +=
      ' Colour: green for no late or dropped frame, through yellow, to red for the sweep\'s worst (' +
      worst.toFixed(2) + ' %).';
    charts.push(new Chart(canvas, {
      data: { labels: bts.map(String), datasets: datasets },
      options: {
        animation: false, maintainAspectRatio: false,
        scales: {
          x: { type: 'category', title: { display: true, text: 'buffering time (ms)' }, grid: { display: false } },
          y: { type: 'linear', min: -0.5, max: bss.length - 0.5, grid: { display: false },
               title: { display: true, text: 'buffer size (slots)' },
               afterBuildTicks: (axis) => { axis.ticks = bss.map((bs, i) => ({ value: i })); },
               ticks: { autoSkip: true, callback: (v) => String(bss[v]) } },
        },
        plugins: {
          legend: { labels: { filter: (item, chartData) => chartData.datasets[item.datasetIndex].type === 'scatter' } },
          tooltip: { callbacks: { label: (ctx) => ctx.dataset.type === 'bar'
            ? bts[ctx.dataIndex] + ' ms, ' + bss[ctx.datasetIndex] + ' slots: ' +
              ctx.dataset.shares[ctx.dataIndex].toFixed(2) + ' % late or dropped'
            : ctx.dataset.label + ': ' + ctx.raw.x + ' ms, ' + bss[ctx.raw.y] + ' slots' } },
        },
      },
    }));
  }

  // How long each chart took to draw, in ms, for whoever looks (the page's tests do).
  const timings = { parse: parseTime };
  const timed = (name, draw) => { const start = performance.now(); draw(); timings[name] = performance.now() - start; };
  timed('timeline', drawTimeline);
  timed('occupancy', drawOccupancy);
  timed('waveform', drawWaveform);
  Dygraph.synchronize(charts.slice(0, 3), { zoom: true, selection: false, range: false });
  timed('heatmap', drawHeatMap);
  window.jitterlabCharts = charts;
  window.jitterlabTimings = timings;
})();
