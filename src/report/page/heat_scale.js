// The heat maps' colour scale, one for every page: viridis from light (good)
// to dark (bad), sequential and colour-blind safe, and its colour bar.
window.jitterlabHeatScale = (function () {
  'use strict';
  const VIRIDIS = ['#fde725', '#b5de2b', '#6ece58', '#35b779', '#1f9e89', '#26828e', '#31688e', '#3e4989',
                   '#482878', '#440154'];
  const rgb = (hex) => [1, 3, 5].map((k) => parseInt(hex.substr(k, 2), 16));

  // The colour at t along the palette: 0 the lightest, 1 the darkest.
  const colour = (t) => {
    const u = Math.min(1, Math.max(0, t)) * (VIRIDIS.length - 1);
    const i = Math.min(VIRIDIS.length - 2, Math.floor(u));
    const a = rgb(VIRIDIS[i]), b = rgb(VIRIDIS[i + 1]);
    return 'rgb(' + a.map((v, k) => Math.round(v + (b[k] - v) * (u - i))).join(',') + ')';
  };

  // Fills the page's #heatmap-colour-bar: the gradient along the bar, where
  // darkness(x) gives the palette position at x (0 the bar's left end, 1 its
  // right); ticks as [x, label]; a bound marked as [x, label].
  const drawBar = (darkness, ticks, bound) => {
    const bar = document.getElementById('heatmap-colour-bar');
    if (!bar) return;
    const stops = VIRIDIS.map((_, k) => {
      const x = k / (VIRIDIS.length - 1);
      return colour(darkness(x)) + ' ' + (100 * x).toFixed(1) + '%';
    }).join(', ');
    const at = (x) => 'left:' + (100 * Math.min(1, Math.max(0, x))).toFixed(1) + '%';
    bar.innerHTML = '<div class="bar" style="background: linear-gradient(to right, ' + stops + ')"></div>' +
      ticks.map(([x, label]) => '<span class="tick" style="' + at(x) + '">' + label + '</span>').join('') +
      (bound ? '<span class="target" style="' + at(bound[0]) + '" title="bound">' + bound[1] + '</span>' : '');
  };

  // A ring's radius (a Chart.js scriptable option): 9 px, less where its
  // point lies near the plot area's edge, so the ring never leaves the area.
  const ringRadius = (ctx) => {
    const area = ctx.chart.chartArea, scales = ctx.chart.scales;
    if (!area || !ctx.parsed || !scales.x || !scales.y) return 9;
    const x = scales.x.getPixelForValue(ctx.parsed.x), y = scales.y.getPixelForValue(ctx.parsed.y);
    const room = Math.min(x - area.left, area.right - x, y - area.top, area.bottom - y) - 2;
    return Math.max(3, Math.min(9, room));
  };

  return { colour: colour, drawBar: drawBar, ringRadius: ringRadius };
})();
