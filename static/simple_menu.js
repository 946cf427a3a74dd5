/*
 * Draws the shell's left menu from CommonMenu: one heading per section (click to fold,
 * remembered for the browser session) and one link per page. Links are plain "#page"
 * anchors, so the browser's back and forward buttons, middle-click and bookmarks work;
 * spa_navigation.js does the loading.
 */
(function () {
  'use strict';

  const FOLD_KEY = 'velmora.menu.folded';

  function foldedSections() {
    try {
      return new Set(JSON.parse(sessionStorage.getItem(FOLD_KEY) || '[]'));
    } catch (e) {
      return new Set();
    }
  }

  function saveFolded(set) {
    try {
      sessionStorage.setItem(FOLD_KEY, JSON.stringify([...set]));
    } catch (e) {
      // Storage may be unavailable; folding then lasts until the page reloads.
    }
  }

  let nav = null;

  const SimpleMenu = {
    render(container, sections) {
      nav = container;
      const folded = foldedSections();
      const list = document.createElement('div');
      list.className = 'menu';
      for (const section of sections) {
        const group = document.createElement('section');
        group.className = 'menu-section';
        group.dataset.section = section.id;
        if (folded.has(section.id)) group.classList.add('folded');

        const heading = document.createElement('button');
        heading.type = 'button';
        heading.className = 'menu-heading';
        heading.textContent = section.title;
        heading.setAttribute('aria-expanded', folded.has(section.id) ? 'false' : 'true');
        heading.addEventListener('click', () => {
          const isFolded = group.classList.toggle('folded');
          heading.setAttribute('aria-expanded', isFolded ? 'false' : 'true');
          const set = foldedSections();
          if (isFolded) set.add(section.id); else set.delete(section.id);
          saveFolded(set);
        });
        group.appendChild(heading);

        const items = document.createElement('ul');
        items.className = 'menu-items';
        for (const item of section.items) {
          const li = document.createElement('li');
          const link = document.createElement('a');
          link.href = '#' + item.page;
          link.className = 'menu-link';
          link.dataset.page = item.page;
          link.textContent = item.title;
          li.appendChild(link);
          items.appendChild(li);
        }
        group.appendChild(items);
        list.appendChild(group);
      }
      container.replaceChildren(list);
    },

    setActive(page) {
      if (!nav) return;
      for (const link of nav.querySelectorAll('.menu-link')) {
        const active = link.dataset.page === page;
        link.classList.toggle('active', active);
        if (active) {
          link.setAttribute('aria-current', 'page');
          // An opened page's section never stays folded.
          const group = link.closest('.menu-section');
          if (group && group.classList.contains('folded')) group.querySelector('.menu-heading').click();
          // A long menu scrolls: keep the open page's entry in sight.
          if (typeof link.scrollIntoView === 'function') link.scrollIntoView({ block: 'nearest' });
        } else {
          link.removeAttribute('aria-current');
        }
      }
    },

    // Marks pages the server refuses in syslog-only mode; they stay listed but greyed.
    markUnavailable(pages, reason) {
      if (!nav) return;
      const blocked = new Set(pages);
      for (const link of nav.querySelectorAll('.menu-link')) {
        const off = blocked.has(link.dataset.page);
        link.classList.toggle('unavailable', off);
        if (off) link.title = reason; else link.removeAttribute('title');
      }
    },
  };

  window.SimpleMenu = SimpleMenu;
})();
