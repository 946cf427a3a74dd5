/*
 * Chart wrappers for every page that draws one (chart.js from /lib). One look for all
 * charts: the page's colours, no animation (pages refresh often and tests take
 * screenshots), small fonts, legends only where there is more than one series.
 *
 *   const chart = Charts.bar(canvas, { labels, series: [{ label, data, color: 'ok' }], stacked: true });
 *   chart.update({ labels, series });     // new data, same chart
 *   Charts.doughnut(canvas, { labels, data, colors: ['ok', 'error'] });
 *   Charts.line(canvas, { labels, series, max: 100, unit: '%' });
 *
 * Each canvas gets role="img" and an aria-label that reads its data as text, so the figures
 * reach a screen reader and a page without chart.js (the text shows in place of the chart).
 * Colour names: ok, error, warn, info, muted, accent, or any CSS colour.
 */
(function () {
  'use strict';

  const PALETTE = {
    ok: '#17803d', error: '#b42318', warn: '#c07a12', info: '#1f5fbf', muted: '#8a96a6', accent: '#1f5fbf',
  };
  const SERIES = ['#1f5fbf', '#17803d', '#c07a12', '#7a4cc2', '#0f8a8a', '#b42318', '#5f6b7a', '#d14b8f', '#6b8e23', '#a0522d'];

  function colour(name, i) {
    if (!name) return SERIES[i % SERIES.length];
    return PALETTE[name] || name;
  }

  function describe(canvas, labels, series) {
    const parts = labels.map((label, i) => label + ': ' + series.map((s) => (series.length > 1 ? s.label + ' ' : '') + s.data[i]).join(', '));
    canvas.setAttribute('role', 'img');
    canvas.setAttribute('aria-label', (canvas.dataset.title || 'Chart') + '. ' + (parts.length ? parts.join('; ') : 'No data'));
    canvas.textContent = canvas.getAttribute('aria-label');
  }

  function baseOptions(extra) {
    return Object.assign({
      responsive: true,
      maintainAspectRatio: false,
      animation: false,
      plugins: { legend: { display: false, labels: { boxWidth: 12, font: { size: 11 } } }, tooltip: { intersect: false } },
    }, extra || {});
  }

  function available() {
    return typeof window.Chart === 'function';
  }

  function make(canvas, type, build) {
    let chart = null;
    const wrapper = {
      update(data) {
        const config = build(data);
        describe(canvas, data.labels || [], config.describeSeries);
        if (!available()) return wrapper;
        if (!chart) {
          window.Chart.defaults.font.family = getComputedStyle(document.body).fontFamily;
          window.Chart.defaults.font.size = 11;
          chart = new window.Chart(canvas, { type, data: config.data, options: config.options });
        } else {
          chart.data = config.data;
          chart.options = config.options;
          chart.update();
        }
        return wrapper;
      },
      destroy() { if (chart) chart.destroy(); chart = null; },
    };
    return wrapper;
  }

  function seriesChart(type) {
    return (canvas, data) => make(canvas, type, (d) => {
      const series = d.series || [];
      return {
        describeSeries: series,
        data: {
          labels: d.labels,
          datasets: series.map((s, i) => ({
            label: s.label,
            data: s.data,
            backgroundColor: colour(s.color, i) + (type === 'line' ? '33' : ''),
            borderColor: colour(s.color, i),
            borderWidth: type === 'line' ? 2 : 0,
            fill: type === 'line' && !!d.fill,
            pointRadius: type === 'line' ? 2 : undefined,
            tension: 0.2,
            maxBarThickness: 40,
          })),
        },
        options: baseOptions({
          indexAxis: d.horizontal ? 'y' : 'x',
          plugins: {
            legend: { display: series.length > 1, position: 'bottom', labels: { boxWidth: 12, font: { size: 11 } } },
            tooltip: { intersect: false, callbacks: d.unit ? { label: (c) => c.dataset.label + ': ' + c.formattedValue + d.unit } : {} },
          },
          scales: {
            x: { stacked: !!d.stacked, ticks: { autoSkip: true, maxRotation: 0, precision: 0 }, grid: { display: !!d.horizontal } },
            y: { stacked: !!d.stacked, beginAtZero: true, max: d.max, ticks: { precision: 0 }, grid: { display: !d.horizontal } },
          },
        }),
      };
    }).update(data);
  }

  function doughnut(canvas, data) {
    return make(canvas, 'doughnut', (d) => ({
      describeSeries: [{ label: '', data: d.data }],
      data: {
        labels: d.labels,
        datasets: [{ data: d.data, backgroundColor: d.labels.map((_, i) => colour(d.colors && d.colors[i], i)), borderWidth: 1 }],
      },
      options: baseOptions({
        cutout: '58%',
        plugins: { legend: { display: true, position: 'right', labels: { boxWidth: 12, font: { size: 11 } } } },
      }),
    })).update(data);
  }

  window.Charts = { bar: seriesChart('bar'), line: seriesChart('line'), doughnut, colour };
})();
