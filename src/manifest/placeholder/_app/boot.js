// Placeholder page, embedded only when the interface has not been built.
// It shows a short notice and makes the window visible, nothing more.
export async function start(element) {
	const box = document.createElement('main');
	box.className = 'placeholder';
	box.innerHTML =
		'<h1>Parvel</h1><p>The interface has not been built. Run <code>./run.sh</code> to build it.</p>';
	element.appendChild(box);
	document.documentElement.dataset.placeholder = 'ready';
	const shell = window.__PARVEL__;
	if (shell && typeof shell.invoke === 'function') {
		try {
			await shell.invoke('show_main_window', {});
		} catch (e) {
			console.error('[placeholder] show_main_window failed:', e);
		}
	}
}
