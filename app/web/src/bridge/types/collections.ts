// Collections of meetings, their tags and the choices made on several meetings at once.
export interface CollectionCommands {}
export interface CollectionEvents {}
