// Draws every Mermaid block of the page in place of its source. Runs after
// the diagram library, once per page load, apart from the page's own scripts.
// Diagrams come from documents and agents: the library runs at its strict
// security level, so labels hold no script, event handler or link.
(function () {
  if (window.orloDiagramsDrawn || typeof mermaid === 'undefined') return;
  window.orloDiagramsDrawn = true;
  var dark = window.matchMedia && window.matchMedia('(prefers-color-scheme: dark)').matches;
  mermaid.initialize({
    startOnLoad: false,
    securityLevel: 'strict',
    theme: dark ? 'dark' : 'default',
    fontFamily: 'system-ui, sans-serif'
  });
  var blocks = Array.prototype.slice.call(document.querySelectorAll('pre > code.language-mermaid'));
  var drawn = Promise.resolve();
  blocks.forEach(function (code, index) {
    drawn = drawn.then(function () { return draw(code, index); });
  });

  // The library draws a diagram as wide as its block, capped at its own
  // width; it is shown at that width instead, never stretched, and the block
  // scrolls sideways when it is wider than the page.
  function naturalWidth(svg) {
    if (!svg) return;
    var box = svg.viewBox && svg.viewBox.baseVal;
    var natural = parseFloat(svg.style.maxWidth) || (box && box.width) || 0;
    if (!(natural > 0)) return;
    svg.setAttribute('width', String(natural));
    if (box && box.width > 0 && box.height > 0)
      svg.setAttribute('height', String(natural * box.height / box.width));
    svg.style.maxWidth = 'none';
  }

  function draw(code, index) {
    var pre = code.parentElement;
    var source = pre.closest('.code-block') || pre;
    var id = 'orlo-mermaid-' + index;
    return mermaid.render(id, code.textContent).then(function (result) {
      var diagram = document.createElement('div');
      diagram.className = 'mermaid-diagram';
      diagram.innerHTML = result.svg;
      naturalWidth(diagram.querySelector('svg'));
      var toggle = document.createElement('button');
      toggle.type = 'button';
      toggle.className = 'mermaid-source-toggle';
      toggle.textContent = 'Source';
      toggle.addEventListener('click', function () {
        var showing = !pre.hidden;
        pre.hidden = showing;
        if (source !== pre) source.hidden = showing;
        toggle.textContent = showing ? 'Source' : 'Hide source';
      });
      diagram.appendChild(toggle);
      source.parentNode.insertBefore(diagram, source);
      pre.hidden = true;
      if (source !== pre) source.hidden = true;
    }, function (error) {
      var leftover = document.getElementById('d' + id);
      if (leftover) leftover.remove();
      var note = document.createElement('div');
      note.className = 'mermaid-error';
      note.textContent = "Couldn't draw this diagram: " + ((error && error.message) || String(error));
      source.parentNode.insertBefore(note, source);
    });
  }
})();
