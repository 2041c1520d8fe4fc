export function start(){return 1}
