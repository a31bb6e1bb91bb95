// Draws the fleet page's charts from the data it carries (#fleet-data): the
// calls' least buffering time as a CDF with dygraphs; the share of calls served
// over the settings as a heat map, and the loss-delay Pareto front, with
// Chart.js; and fills the table of the worst calls.
(function () {
  'use strict';
  const data = JSON.parse(document.getElementById('fleet-data').textContent);
  const colours = { line: '#1f77b4', front: '#1f77b4', other: '#bbbbbb', ring: '#000000' };
  const charts = [];
  const recommended = data.recommendation.outcome === 'met' ? [data.recommendation.bt_ms, data.recommendation.bs] : null;

  // Share of the calls that meet the target at some buffer size, against the
  // least buffering time they need: a step up at each buffering time of the grid.
  function drawCdf() {
    const rows = data.least_bt_cdf.map((p) => [p.bt_ms, p.cumulative_percent]);
    if (rows.length === 1) rows.push([rows[0][0] + 1, rows[0][1]]);
    charts.push(new Dygraph(document.getElementById('cdf'), rows, {
      labels: ['buffering time (ms)', 'calls meeting the target'],
      labelsDiv: document.getElementById('cdf-legend'), legend: 'always',
      xlabel: 'least buffering time meeting the target (ms)', ylabel: '% of the calls',
      colors: [colours.line], stepPlot: true, fillGraph: true, strokeWidth: 2, valueRange: [0, 102],
      axes: { y: { valueFormatter: (v) => v.toFixed(2) + ' %' }, x: { valueFormatter: (v) => v + ' ms' } },
    }));
  }

  // Share of the calls served over buffering time and buffer size: one cell
  // per setting (a floating bar spanning its row) on an absolute linear scale,
  // light for all calls served through to dark for none (viridis, as the
  // report's heat map), with its colour bar; the recommendation ringed.
  function drawHeatMap() {
    const bts = data.grid.bt_ms, bss = data.grid.bs;
    const share = new Map(data.settings.map((s) => [s.bt_ms + '/' + s.bs, s.calls_meeting_percent]));
    const colour = (v) => window.jitterlabHeatScale.colour(1 - v / 100);
    const ringRadius = window.jitterlabHeatScale.ringRadius;
    window.jitterlabHeatScale.drawBar((x) => 1 - x, [0, 25, 50, 75, 100].map((v) => [v / 100, v + ' %']),
                                      [data.calls_percent / 100, 'bound ' + data.calls_percent + ' %']);
    const datasets = bss.map((bs, r) => {
      const shares = bts.map((bt) => share.get(bt + '/' + bs));
      return { type: 'bar', label: bs + ' slots', data: bts.map(() => [r - 0.5, r + 0.5]), shares: shares,
               backgroundColor: shares.map(colour), borderColor: '#ffffff', borderWidth: 1,
               grouped: false, categoryPercentage: 1, barPercentage: 1, order: 2 };
    });
    if (recommended) {
      datasets.push({ type: 'scatter', label: 'recommended', data: [{ x: String(recommended[0]), y: bss.indexOf(recommended[1]) }],
                      pointStyle: 'circle', pointRadius: ringRadius, pointHoverRadius: ringRadius,
                      borderColor: colours.ring, borderWidth: 3, backgroundColor: 'rgba(0,0,0,0)', order: 1 });
    }
    charts.push(new Chart(document.getElementById('heatmap'), {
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
          legend: { labels: { usePointStyle: true, filter: (item, chartData) => chartData.datasets[item.datasetIndex].type === 'scatter' } },
          tooltip: { callbacks: { label: (ctx) => ctx.dataset.type === 'bar'
            ? bts[ctx.dataIndex] + ' ms, ' + bss[ctx.datasetIndex] + ' slots: ' +
              ctx.dataset.shares[ctx.dataIndex].toFixed(2) + ' % of the calls served'
            : 'recommended: ' + ctx.raw.x + ' ms, ' + bss[ctx.raw.y] + ' slots' } },
        },
      },
    }));
  }

  // Every setting as a point of calls served against the p95 over calls of
  // the added delay; the front joined, the recommendation ringed.
  function drawFront() {
    const point = (s) => ({ x: s.delay_p95_ms, y: s.calls_meeting_percent, bt: s.bt_ms, bs: s.bs });
    const datasets = [
      { type: 'line', label: 'Pareto front', data: data.front.map(point), borderColor: colours.front,
        backgroundColor: colours.front, pointRadius: 3, borderWidth: 2, stepped: false, order: 2 },
      { type: 'scatter', label: 'other settings', data: data.settings.filter((s) => !s.on_front).map(point),
        borderColor: colours.other, backgroundColor: colours.other, pointRadius: 2, order: 3 },
    ];
    if (recommended) {
      const s = data.settings.find((x) => x.bt_ms === recommended[0] && x.bs === recommended[1]);
      datasets.push({ type: 'scatter', label: 'recommended', data: [point(s)], pointRadius: 9, pointHoverRadius: 9,
                      borderColor: colours.ring, borderWidth: 3, backgroundColor: 'rgba(0,0,0,0)', order: 1 });
    }
    charts.push(new Chart(document.getElementById('front'), {
      data: { datasets: datasets },
      options: {
        animation: false, maintainAspectRatio: false,
        scales: {
          x: { type: 'linear', title: { display: true, text: 'added delay, p95 over the calls (ms)' } },
          y: { type: 'linear', title: { display: true, text: '% of the calls served' }, suggestedMax: 100 },
        },
        plugins: { legend: { labels: { usePointStyle: true } },
                   tooltip: { callbacks: { label: (ctx) => '-bt ' + ctx.raw.bt + ' -bs ' + ctx.raw.bs + ': ' +
          ctx.raw.y.toFixed(2) + ' % served, ' + ctx.raw.x.toFixed(1) + ' ms' } } },
      },
    }));
  }

  // The worst calls, each with the command that shows its replay with the
  // recommended setting (or, when none is, the one that serves the most calls).
  function fillWorstCalls() {
    const body = document.querySelector('#worst-calls tbody');
    const cell = (row, text) => { const td = document.createElement('td'); td.textContent = text; row.appendChild(td); };
    data.worst_calls.forEach((c) => {
      const row = document.createElement('tr');
      cell(row, Object.entries(c.call).map(([k, v]) => k === 'trace' ? v : k + ' ' + v).join(', '));
      cell(row, c.meets_target ? c.least_bt_ms + ' ms' : 'never');
      cell(row, c.least_late_dropped_percent.toFixed(2) + ' %');
      cell(row, c.file + ':' + c.line);
      const command = document.createElement('td');
      const code = document.createElement('code');
      code.textContent = c.report_command;
      command.appendChild(code);
      row.appendChild(command);
      body.appendChild(row);
    });
  }

  drawCdf();
  drawHeatMap();
  drawFront();
  fillWorstCalls();
  window.jitterlabCharts = charts;
})();
