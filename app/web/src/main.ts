// The page's entry: the address decides what this window shows. The call
// toast and the recording capsule are small windows of their own
// ("?surface=toast", "?surface=capsule", "&panel" when opened); anything
// else is the main window.
import { mount } from 'svelte';
import { installEventReceiver } from './bridge/events';
import { followTheme } from './lib/theme.svelte';
import { surfaceOf } from './lib/surface';
import Shell from './shell/Shell.svelte';
import { settings } from './stores/settings.svelte';
import Capsule from './surfaces/capsule/Capsule.svelte';
import Toast from './surfaces/toast/Toast.svelte';
import './styles/base.css';
import './styles/page.css';

installEventReceiver();

const target = document.getElementById('app')!;
const surface = surfaceOf(window.location.search);
document.documentElement.dataset.surface = surface.kind;
// Every window, first run included, follows the theme for as long as it lives.
followTheme({ settings });
if (surface.kind === 'toast') mount(Toast, { target });
else if (surface.kind === 'capsule') mount(Capsule, { target, props: { panel: surface.panel } });
else mount(Shell, { target });
